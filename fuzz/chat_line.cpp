// The chat-log line reader and the message classifier: a line that reads keeps its message as a
// part of the line whatever the year or clock, and markup stripping keeps valid UTF-8 valid.

#include "check.h"

#include "base/utf8.h"
#include "leveling/chat.h"
#include "leveling/classify.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace brimvale;

// The first year gives the reading that the others are compared with; the int64 limits push the
// date arithmetic to its ends.
constexpr std::int64_t k_years[] = {2026, 0, std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max()};
constexpr std::int64_t k_nows[] = {1'797'465'600'000, 0, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};

// Compares addresses, not text, so a message copied elsewhere fails even with equal bytes. An
// empty part passes wherever it points.
bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// The results cast to void are not judged: those calls only have to return without crashing on any
// bytes.
void check_message(std::string_view message) {
    const std::string stripped = leveling::strip_chat_markup(message);
    fuzz::check(stripped.size() <= message.size(), "stripping never lengthens");
    // Ill-formed input is exempt here, but the length bound above still holds for it.
    if (base::is_valid_utf8(message)) fuzz::check(base::is_valid_utf8(stripped), "stripping keeps UTF-8 valid");
    (void)leveling::is_speech_line(message);
    (void)leveling::classify_chat_message(message);
    (void)leveling::parse_xp_amount(message);
    (void)leveling::parse_money(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto first = leveling::parse_chat_line(line, k_years[0]);
    for (const std::int64_t year : k_years) {
        const auto read = leveling::parse_chat_line(line, year);
        // A year may refuse the line without failing the run; only the years that read it must
        // agree on the message.
        if (!read) continue;
        fuzz::check(inside(read->message, line), "the message is a part of the line");
        if (first) fuzz::check(read->message == first->message, "the year does not change the message");
    }
    for (const std::int64_t now : k_nows) {
        const auto read = leveling::parse_chat_line_near(line, now);
        if (read) fuzz::check(inside(read->message, line), "the message is a part of the line");
    }
    // A line that does not read under the first year goes in whole, so the classifiers also meet
    // arbitrary bytes.
    check_message(first ? first->message : line);
    return 0;
}
