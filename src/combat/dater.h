#pragma once

#include "combat/line.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimvale::combat {

/// Dates the lines of one log in the order they were written. A date without a year takes the
/// year nearest the line before it; the first line's, the year nearest the reference time (the
/// reader's wall clock). A log read long after it was written so keeps one continuous clock
/// across New Year; read as it is written, every line gets the year the reference time alone
/// would give it.
class LogDater {
public:
    /// The line as `parse_combat_line_near` reads it near `near_ms(reference_ms)`. An unreadable
    /// line gives no value and changes nothing.
    [[nodiscard]] std::optional<CombatLine> parse(std::string_view text, std::int64_t reference_ms);
    /// As `parse`, into `line` with `CombatLine::read_near`; false when the line does not read.
    [[nodiscard]] bool read(std::string_view text, std::int64_t reference_ms, CombatLine& line);

    /// The time the next line's date is read near: the last line's time, else `reference_ms`.
    [[nodiscard]] std::int64_t near_ms(std::int64_t reference_ms) const { return m_last_ms.value_or(reference_ms); }

private:
    std::optional<std::int64_t> m_last_ms;
};

}  // namespace brimvale::combat
