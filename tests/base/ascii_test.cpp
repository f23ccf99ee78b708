/*
 * Checks that the ASCII helpers fold and classify only ASCII letters and digits, leaving other
 * bytes alone.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace brimvale::base {
namespace {

TEST(Ascii, OnlyTheAsciiLettersFold) {
    EXPECT_EQ(ascii_lower("WoW-64.EXE \xC3\x84\xC3\xA4 [Z]@"), "wow-64.exe \xC3\x84\xC3\xA4 [z]@");
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // The near misses differ only by the 0x20 bit that separates ASCII cases: 0x84 and 0xA4, or
    // 0x5B and 0x7B.
    const Case cases[] = {
        {"Retry-After", "retry-after", true},  {"HTTPS://", "https://", true}, {"\xC3\x84", "\xC3\xA4", false},
        {"[", "{", false},                     {"abc", "abcd", false},        {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_TRUE(starts_with_ignoring_ascii_case("HTTP://a", "http://"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("http:", "http://"));
    for (const char c : std::string("09azAZ")) EXPECT_TRUE(is_ascii_alnum(c)) << c;
    // Mostly the direct neighbours of the three ranges, such as / before 0 and : after 9.
    for (const char c : std::string("/:@[`{ \xC3")) EXPECT_FALSE(is_ascii_alnum(c)) << c;
}

}  // namespace
}  // namespace brimvale::base
