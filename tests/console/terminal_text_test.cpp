/*
 * Checks that terminal_text() turns control characters into U+FFFD and leaves other text alone, in
 * both of its line feed modes.
 */
#include "console/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brimvale::console {
namespace {

TEST(TerminalText, ControlCharactersBecomeReplacementCharacters) {
    struct Case {
        std::string text;
        LineFeeds line_feeds;
        std::string shown;
    };
    // The explicit length of 4 keeps the null byte in its string. With Replace, "\r\n" becomes two
    // replacement characters; with Keep it becomes a plain line feed, while a CR elsewhere and a
    // tab are still replaced.
    const Case cases[] = {
        {"2026-12-01", LineFeeds::Replace, "2026-12-01"},
        {"\x1b[2J\x1b]0;x\x07", LineFeeds::Replace, "\uFFFD[2J\uFFFD]0;x\uFFFD"},
        {std::string("a\0b\x7f", 4), LineFeeds::Replace, "a\uFFFDb\uFFFD"},
        // C1 controls as UTF-8 (CSI is U+009B); U+00A0 and other letters stay.
        {"\u009b1m \u0085 \u00a0\u00e9", LineFeeds::Replace, "\uFFFD1m \uFFFD \u00a0\u00e9"},
        {"one\ntwo\r\nthree\r", LineFeeds::Replace, "one\uFFFDtwo\uFFFD\uFFFDthree\uFFFD"},
        {"one\ntwo\r\nthree\r\tfour", LineFeeds::Keep, "one\ntwo\nthree\uFFFD\uFFFDfour"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_text(c.text, c.line_feeds), c.shown) << c.text;
}

}  // namespace
}  // namespace brimvale::console
