#include "combat/unit_names.h"

namespace brimvale::combat {

UnitNames::UnitNames(std::initializer_list<std::pair<std::string, std::string>> names) {
    for (const auto& [guid, name] : names) remember(guid, name);
}

void UnitNames::remember(std::string_view guid, std::string_view name) {
    if (const auto found = m_current.find(guid); found != m_current.end()) {
        // Most lines name units already known: no allocation then.
        if (found->second != name) found->second.assign(name);
        return;
    }
    if (m_current.size() >= k_unit_names_kept / 2) {
        m_previous = std::move(m_current);
        m_current = {};
    }
    m_current.emplace(std::string(guid), std::string(name));
}

const std::string* UnitNames::find(std::string_view guid) const {
    if (const auto found = m_current.find(guid); found != m_current.end()) return &found->second;
    if (const auto found = m_previous.find(guid); found != m_previous.end()) return &found->second;
    return nullptr;
}

}  // namespace brimvale::combat
