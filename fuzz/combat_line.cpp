// The combat-log line reader: a line that reads has at least one field, reads to the same fields
// whatever the reader's clock, keeps them through copies, has the time its head reads to, and
// reads alike into storage kept from line to line; its fields are those a byte loop cuts.

#include "check.h"

#include "combat/line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimvale;

// Reader clocks from 1970 to the last day of 9999: a year-less date far out in the int64 range
// may fit no year near the clock.
constexpr std::int64_t k_nows[] = {0, 1'797'465'600'000, 253'402'214'400'000};

std::vector<std::string> texts(const combat::CombatLine& line) {
    return {line.fields().begin(), line.fields().end()};
}

// Fields cut a byte at a time: commas split outside quotes and brackets, quotes are dropped and
// hold everything up to the next quote.
std::vector<std::string> cut_a_byte_at_a_time(std::string_view text) {
    std::vector<std::string> fields(1);
    std::int64_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t close = std::min(text.find('"', i + 1), text.size());
            fields.back() += text.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == ',' && depth == 0) {
            fields.emplace_back();
        } else {
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            fields.back() += c;
        }
    }
    return fields;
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
    const std::vector<std::string> fields = combat::split_fields(text);
    fuzz::check(fields == cut_a_byte_at_a_time(text), "the fields are those a byte at a time cuts");
    for (const std::string& field : fields) (void)combat::parse_unit_flags(field);
    // One line read into from input to input, as the engine reads a log.
    static combat::CombatLine kept;
    const bool read = kept.read(text);
    fuzz::check(read == line.has_value(), "a line read into kept storage reads as a parsed one");
    if (!line) return 0;
    fuzz::check(texts(kept) == texts(*line) && kept.at_ms() == line->at_ms(), "and has its fields and time");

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
