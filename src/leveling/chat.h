#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::leveling {

/// One line of the chat log. `message` views the line it was parsed from and must not outlive it.
struct ChatLine {
    /// The line's log time: the game's wall-clock time read as UTC, in epoch milliseconds.
    std::int64_t at_ms = 0;
    /// Everything after the first two spaces in a row, leading white space removed; may be empty.
    std::string_view message;

    friend bool operator==(const ChatLine&, const ChatLine&) = default;
};

/// Parses one chat-log line (its line break may still be attached). A date without a year gets
/// `year`; a date that writes its own year keeps it. No value for a line without the two-space
/// separator, without a space in its head, or whose date and time cannot be read.
[[nodiscard]] std::optional<ChatLine> parse_chat_line(std::string_view line, std::int64_t year);

/// As above, for lines read as they are written: a date without a year gets whichever of the
/// year of `now_ms` and the years before and after it puts the line nearest to `now_ms`, so that
/// lines written around New Year are not dated a year off.
[[nodiscard]] std::optional<ChatLine> parse_chat_line_near(std::string_view line, std::int64_t now_ms);

/// The text without the game's colour codes ("|c" + 8 characters, "|r"), hyperlink headers
/// ("|H...|h" and "|h"), textures ("|T...|t") and atlas pictures ("|A...|a"); "||" becomes "|".
/// An unclosed link, texture or atlas ends the output where it begins.
[[nodiscard]] std::string strip_chat_markup(std::string_view text);

/// True when the raw message is player speech or channel chatter rather than a system message.
[[nodiscard]] bool is_speech_line(std::string_view message);

}  // namespace brimvale::leveling
