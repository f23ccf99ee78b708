#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brimvale::roster {

/// What a specialisation id written in COMBATANT_INFO stands for.
struct SpecInfo {
    /// The class token, upper case without spaces ("DEATHKNIGHT").
    std::string class_token;
    /// The specialisation name as players read it ("Beast Mastery").
    std::string spec;
    /// "DAMAGER", "HEALER" or "TANK".
    std::string role;
    friend bool operator==(const SpecInfo&, const SpecInfo&) = default;
};

using SpecTable = std::unordered_map<std::int64_t, SpecInfo>;

/// The embedded JSON text of the table.
[[nodiscard]] std::string_view embedded_spec_json();

/// Reads a table from JSON text: {"specs": {"<id>": [class, spec, role], ...}}. A text that does
/// not read, or has another shape, gives an empty table; a member whose name is not a decimal
/// id is skipped, and a missing or non-text element gives an empty text.
[[nodiscard]] SpecTable read_spec_table(std::string_view text);

/// The process's one table, read from the embedded text at the first call (any thread) and
/// shared read-only afterwards.
[[nodiscard]] const SpecTable& spec_table();

/// The row of `spec_id`, or nullptr.
[[nodiscard]] const SpecInfo* spec_info(std::int64_t spec_id);

}  // namespace brimvale::roster
