/*
 * Keeps one text per unit GUID in a newer and an older map, and resolves a unit to its owner;
 * `remember` writes only to the newer map, and `find` looks there first.
 */
#include "combat/unit_names.h"

namespace brimvale::combat {

UnitTexts::UnitTexts(std::initializer_list<std::pair<std::string, std::string>> texts) {
    for (const auto& [guid, text] : texts) remember(guid, text);
}

void UnitTexts::remember(std::string_view guid, std::string_view text) {
    if (const auto found = m_current.find(guid); found != m_current.end()) {
        // Most lines name units already known: no allocation then.
        if (found->second != text) found->second.assign(text);
        return;
    }
    // At 50,000 units the newer map replaces the older one, whose units are forgotten. A unit
    // noted again afterwards enters the newer map and so outlives the next swap.
    if (m_current.size() >= k_units_kept / 2) {
        m_previous = std::move(m_current);
        m_current = {};
    }
    m_current.emplace(std::string(guid), std::string(text));
}

void UnitTexts::clear() {
    m_current.clear();
    m_previous.clear();
}

const std::string* UnitTexts::find(std::string_view guid) const {
    if (const auto found = m_current.find(guid); found != m_current.end()) return &found->second;
    if (const auto found = m_previous.find(guid); found != m_previous.end()) return &found->second;
    return nullptr;
}

std::string_view OwnerOf::operator()(std::string_view guid) const {
    if (source_is_my_unit && my_guid && guid == source_guid) return *my_guid;
    // One lookup only: an owner's own owner is not followed.
    if (pet_owners != nullptr) {
        if (const std::string* owner = pet_owners->find(guid)) return *owner;
    }
    return guid;
}

}  // namespace brimvale::combat
