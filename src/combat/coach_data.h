#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::combat {

/// A consumable pattern: a spell name holding `contains` is a consumable of `kind`.
struct Consumable {
    std::string contains;
    std::string kind;
};

/// The coaching table, matched by spell and unit names.
struct CoachData {
    /// In priority order: the first match wins.
    std::vector<Consumable> consumables;
    std::vector<std::string> defensives;
    std::vector<std::string> off_gcd;
    std::vector<std::string> dummy_names;
};

/// The embedded text of data/coach.json.
[[nodiscard]] std::string_view embedded_coach_json();

/// Reads a coaching table from JSON text; the error is the reader's message with its position.
[[nodiscard]] std::expected<CoachData, std::string> read_coach_data(std::string_view text);

/// Reads the embedded table.
[[nodiscard]] std::expected<CoachData, std::string> load_coach_data();

/// The process's one table, loaded at the first call (thread-safe) and shared read-only.
/// A table that does not read is a build fault: the process ends with a message.
[[nodiscard]] const CoachData& coach_table();

/// The kind of the first consumable whose pattern occurs in `spell_name` (case-sensitive).
[[nodiscard]] std::optional<std::string_view> consumable_kind(const CoachData& table, std::string_view spell_name);
/// Whether `spell_name` equals one of the defensive cooldowns.
[[nodiscard]] bool is_defensive(const CoachData& table, std::string_view spell_name);
/// Whether `spell_name` equals one of the casts off the global cooldown.
[[nodiscard]] bool is_off_gcd(const CoachData& table, std::string_view spell_name);
/// Whether the unit name holds one of the dummy names, ASCII letters compared without case.
[[nodiscard]] bool is_dummy_name(const CoachData& table, std::string_view unit_name);

}  // namespace brimvale::combat
