/*
 * Both calls work out the reference time before reading and store the line's time only after
 * success, so the next year-less date is resolved against it.
 */
#include "combat/dater.h"

namespace brimvale::combat {

std::optional<CombatLine> LogDater::parse(std::string_view text, std::int64_t reference_ms) {
    std::optional<CombatLine> line = parse_combat_line_near(text, near_ms(reference_ms));
    if (line) m_last_ms = line->at_ms();
    return line;
}

bool LogDater::read(std::string_view text, std::int64_t reference_ms, CombatLine& line) {
    if (!line.read_near(text, near_ms(reference_ms))) return false;
    m_last_ms = line.at_ms();
    return true;
}

}  // namespace brimvale::combat
