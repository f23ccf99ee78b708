#pragma once

#include "combat/pull.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace brimvale::combat {

/// The last name seen for each unit GUID, bounded: creature GUIDs are new for every spawn, so a
/// run of days would otherwise hold millions. Units fall out least recently named first, once
/// `k_unit_names_kept` others have been named since; a pull never sees that many.
class UnitNames {
public:
    /// Names kept at most, in two generations of half as many.
    static constexpr std::size_t k_unit_names_kept = 100'000;

    UnitNames() = default;
    UnitNames(std::initializer_list<std::pair<std::string, std::string>> names);

    /// Notes `name` as the unit's latest name.
    void remember(std::string_view guid, std::string_view name);
    /// The latest name noted for `guid`, or nullptr when none is kept.
    [[nodiscard]] const std::string* find(std::string_view guid) const;
    /// Units named, counting a unit of both generations once per generation.
    [[nodiscard]] std::size_t size() const { return m_current.size() + m_previous.size(); }

private:
    TextMap<std::string> m_current;
    /// The generation before, read only for units not named again since.
    TextMap<std::string> m_previous;
};

}  // namespace brimvale::combat
