/*
 * Splits raw chat-log lines into a time and a message, strips display markup from messages and
 * tells speech from system text. Both line parsers share split_line and differ in how they settle
 * a missing year: one takes it from the caller, the other leaves it to a search around the current
 * time. The speech check reads the raw message before the stripped one, because stripping removes
 * the link headers it looks for.
 */
#include "leveling/chat.h"

#include "combat/line.h"
#include "leveling/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace brimvale::leveling {
namespace {

// All four are views into the line given to split_line. `head` is the date and time together, as
// written.
struct SplitLine {
    std::string_view date;
    std::string_view time;
    std::string_view head;
    std::string_view message;
};

std::optional<SplitLine> split_line(std::string_view line) {
    while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
    const std::size_t separator = line.find("  ");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view head = line.substr(0, separator);
    const std::size_t space = head.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    // The message part still begins with the separator; trim_start removes those two spaces along
    // with any more.
    return SplitLine{head.substr(0, space), head.substr(space + 1), head, text::trim_start(line.substr(separator))};
}

// One slash, as in "4/21", means no year; with any other count the head goes to the parser as
// written.
bool lacks_year(std::string_view date) { return std::ranges::count(date, '/') == 1; }

// Appends the year to the date as a third slash-separated part, so one parser reads both forms.
std::optional<std::int64_t> timestamp_in_year(const SplitLine& split, std::int64_t year) {
    return combat::parse_log_timestamp(fmt::format("{}/{} {}", split.date, year, split.time));
}

std::optional<std::int64_t> timestamp_of(const SplitLine& split, std::int64_t year) {
    if (lacks_year(split.date)) return timestamp_in_year(split, year);
    return combat::parse_log_timestamp(split.head);
}

// Gives the position of the closing pair's pipe. The array has no terminator, hence the explicit
// length of 2.
std::size_t find_closing(std::string_view text, std::size_t from, char letter) {
    const char closing[] = {'|', letter};
    return text.find(std::string_view(closing, 2), from);
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::ranges::any_of(needles, [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

}  // namespace

std::optional<ChatLine> parse_chat_line(std::string_view line, std::int64_t year) {
    const std::optional<SplitLine> split = split_line(line);
    if (!split) return std::nullopt;
    const std::optional<std::int64_t> at_ms = timestamp_of(*split, year);
    if (!at_ms) return std::nullopt;
    return ChatLine{*at_ms, split->message};
}

std::optional<ChatLine> parse_chat_line_near(std::string_view line, std::int64_t now_ms) {
    const std::optional<SplitLine> split = split_line(line);
    if (!split) return std::nullopt;
    const std::optional<std::int64_t> at_ms = combat::parse_log_timestamp_near(split->head, now_ms);
    if (!at_ms) return std::nullopt;
    return ChatLine{*at_ms, split->message};
}

std::string strip_chat_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '|') {
            const std::size_t length = text::char_length(text, pos);
            out.append(text.substr(pos, length));
            pos += length;
            continue;
        }
        // A pipe at the very end is plain text; testing for it first keeps the read of the next
        // character in bounds.
        if (pos + 1 == text.size()) {
            out.push_back('|');
            break;
        }
        const char letter = text[pos + 1];
        switch (letter) {
        case 'c':
            pos += 2;
            // Skips characters rather than bytes, and stops early if the text ends inside the
            // code. "|cff00ff00Hi|r" gives "Hi".
            for (int n = 0; n < 8 && pos < text.size(); ++n) pos += text::char_length(text, pos);
            break;
        case 'r':
        case 'h':
            pos += 2;
            break;
        case 'H':
        case 'T':
        case 'A': {
            // Only the header is skipped: in "|Hitem:1|h[Cloth]|h" the scan resumes at "[Cloth]",
            // and the 'h' case drops the last "|h".
            const std::size_t closing = find_closing(text, pos + 2, letter == 'H' ? 'h' : letter == 'T' ? 't' : 'a');
            if (closing == std::string_view::npos) return out;
            pos = closing + 2;
            break;
        }
        case '|':
            out.push_back('|');
            pos += 2;
            break;
        default:
            // Not an escape: the pipe stays, and the next character is copied as any other.
            out.push_back('|');
            pos += 1;
            break;
        }
    }
    return out;
}

bool is_speech_line(std::string_view message) {
    if (contains_any(message, {"|Hplayer:", "|HBNplayer:", "|Hchannel:", "|Hcommunity"})) return true;
    const std::string stripped = strip_chat_markup(message);
    // Brackets survive stripping, so a message that opens with a bracketed item link also counts
    // as speech.
    if (stripped.starts_with('[') || stripped.starts_with("To ")) return true;
    return contains_any(stripped, {" says: ", " yells: ", " whispers: ", " whisper: ", "]: "});
}

}  // namespace brimvale::leveling
