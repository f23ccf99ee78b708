#include "combat/dater.h"

namespace brimvale::combat {

std::optional<CombatLine> LogDater::parse(std::string_view text, std::int64_t reference_ms) {
    std::optional<CombatLine> line = parse_combat_line_near(text, near_ms(reference_ms));
    if (line) m_last_ms = line->at_ms();
    return line;
}

}  // namespace brimvale::combat
