// The combat-log line reader: a line that reads has at least one field, reads to the same fields
// whatever the reader's clock, keeps them through copies, and has the time its head reads to.

#include "check.h"

#include "combat/line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace brimvale;

// Reader clocks from 1970 to the last day of 9999: a year-less date far out in the int64 range
// may fit no year near the clock.
constexpr std::int64_t k_nows[] = {0, 1'797'465'600'000, 253'402'214'400'000};

std::vector<std::string> texts(const combat::CombatLine& line) {
    return {line.fields().begin(), line.fields().end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto line = combat::parse_combat_line(text);
    for (const std::int64_t now : k_nows) {
        const auto near = combat::parse_combat_line_near(text, now);
        fuzz::check(near.has_value() == line.has_value(), "the clock does not decide whether a line reads");
        if (near) fuzz::check(texts(*near) == texts(*line), "the clock does not change the fields");
        (void)combat::parse_log_timestamp_near(text.substr(0, text.find("  ")), now);
    }
    for (const std::string& field : combat::split_fields(text)) (void)combat::parse_unit_flags(field);
    if (!line) return 0;

    fuzz::check(line->size() >= 1, "a line has its event field");
    combat::CombatLine copy = *line;
    fuzz::check(texts(copy) == texts(*line) && copy.at_ms() == line->at_ms(), "a copy has the same fields and time");
    combat::CombatLine assigned;
    assigned = copy;
    const combat::CombatLine moved = std::move(copy);
    fuzz::check(texts(assigned) == texts(*line) && texts(moved) == texts(*line), "assigned and moved lines keep their fields");

    const auto head = text.find("  ");
    if (head != std::string_view::npos) {
        const auto at = combat::parse_log_timestamp(text.substr(0, head));
        fuzz::check(at == line->at_ms(), "the line's time is its head's");
    }
    return 0;
}
