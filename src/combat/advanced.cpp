/*
 * Finds and reads the unit block of advanced logging in a split line. The event name gives the
 * block's first index, and advanced_unit_info reads the GUIDs and hit points at fixed offsets from
 * there, returning no value if any check fails.
 */
#include "combat/advanced.h"

#include "base/number.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace brimvale::combat {

namespace {

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    return std::ranges::any_of(suffixes, [&](std::string_view suffix) { return text.ends_with(suffix); });
}

// Only text is lowered, so lower_word must already be lower case. The cast to unsigned char is
// needed because std::tolower is undefined for negative char values.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    return text.size() == lower_word.size() && std::ranges::equal(text, lower_word, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

std::optional<std::size_t> advanced_base_index(std::string_view event) {
    if ((event.starts_with("SWING_") || event.starts_with("ENVIRONMENTAL_")) &&
        ends_with_any(event, {"_DAMAGE", "_DAMAGE_LANDED"})) {
        return 9;
    }
    // Prefix and suffix must both fit: "SPELL_PERIODIC_HEAL" gives 12, "SPELL_ABSORBED" gives no
    // value.
    if ((event.starts_with("SPELL_") || event.starts_with("RANGE_")) &&
        ends_with_any(event, {"_DAMAGE", "_DAMAGE_LANDED", "_HEAL", "_CAST_SUCCESS", "_ENERGIZE", "_DRAIN", "_LEECH"})) {
        return 12;
    }
    if (event == "DAMAGE_SPLIT" || event == "DAMAGE_SHIELD") return 12;
    return std::nullopt;
}

std::optional<double> parse_float_or_word(std::string_view text) {
    if (const auto value = base::parse_double(text)) return value;
    double sign = 1.0;
    std::string_view word = text;
    // At most one sign is removed: "-Infinity" reads as negative infinity, "+-inf" as no value.
    if (word.starts_with('+') || word.starts_with('-')) {
        if (word.front() == '-') sign = -1.0;
        word.remove_prefix(1);
    }
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

std::optional<AdvancedUnitInfo> advanced_unit_info(std::span<const std::string_view> fields) {
    if (fields.empty()) return std::nullopt;
    const std::optional<std::size_t> base = advanced_base_index(fields[0]);
    // Requires 17 fields from the base on, 26 in all for a swing and 29 for a spell, which makes
    // the direct indexing below valid.
    if (!base || fields.size() < *base + 17) return std::nullopt;
    const std::optional<double> current_hp = parse_float_or_word(fields[*base + 2]);
    if (!current_hp) return std::nullopt;
    const std::optional<double> max_hp = parse_float_or_word(fields[*base + 3]);
    if (!max_hp) return std::nullopt;
    if (fields[*base].find('-') == std::string_view::npos) return std::nullopt;
    // Written as a negation so that a maximum that is not a number fails too.
    if (!(*max_hp > 0)) return std::nullopt;
    return AdvancedUnitInfo{fields[*base], fields[*base + 1], *current_hp, *max_hp};
}

}  // namespace brimvale::combat
