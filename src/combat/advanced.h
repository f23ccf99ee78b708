#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace brimvale::combat {

/// The unit block that advanced combat logging appends to some events; views into the fields
/// of one line, valid while that line lives.
struct AdvancedUnitInfo {
    std::string_view guid;
    /// "0000000000000000" when the unit has no owner.
    std::string_view owner_guid;
    double current_hp = 0;
    double max_hp = 0;
};

/// The field index at which the event's advanced block begins (9 for swing and environmental
/// damage, 12 for spell-family damage, heals, casts, energizes, drains and leeches, and for
/// "DAMAGE_SPLIT" and "DAMAGE_SHIELD"); no value for any other event.
[[nodiscard]] std::optional<std::size_t> advanced_base_index(std::string_view event);

/// The advanced block of a line's fields; no value when the event has none, the line is too
/// short, the hit points do not read, the GUID has no "-" or the maximum hit points are not
/// above 0.
[[nodiscard]] std::optional<AdvancedUnitInfo> advanced_unit_info(std::span<const std::string_view> fields);

/// Reads a decimal float as the standard library of the log's writer does: the plain decimal
/// form plus the words "inf", "infinity" and "nan" in any case, with an optional sign.
[[nodiscard]] std::optional<double> parse_float_or_word(std::string_view text);

}  // namespace brimvale::combat
