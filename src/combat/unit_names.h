#pragma once

#include "combat/pull.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace brimvale::combat {

/// The latest text noted for each unit GUID (its name, or the GUID of its owner), bounded:
/// creature GUIDs are new for every spawn and every summon, so a run of days would otherwise
/// hold millions. Units fall out least recently noted first, once `k_units_kept` others have
/// been noted since; a pull never sees that many.
class UnitTexts {
public:
    /// Units kept at most, in two generations of half as many.
    static constexpr std::size_t k_units_kept = 100'000;

    UnitTexts() = default;
    UnitTexts(std::initializer_list<std::pair<std::string, std::string>> texts);

    /// Notes `text` as the unit's latest.
    void remember(std::string_view guid, std::string_view text);
    /// The latest text noted for `guid`, or nullptr when none is kept.
    [[nodiscard]] const std::string* find(std::string_view guid) const;
    [[nodiscard]] bool contains(std::string_view guid) const { return find(guid) != nullptr; }
    void clear();
    /// Units noted, counting a unit of both generations once per generation.
    [[nodiscard]] std::size_t size() const { return m_current.size() + m_previous.size(); }

private:
    TextMap<std::string> m_current;
    /// The generation before, read only for units not named again since.
    TextMap<std::string> m_previous;
};

/// The last name seen for each unit GUID.
using UnitNames = UnitTexts;

}  // namespace brimvale::combat
