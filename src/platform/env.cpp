/*
 * Removes and looks up variables in an in-memory map; a missing name leaves removal without effect
 * and gives lookup no value.
 */
#include "platform/env.h"

namespace brimvale::platform {

void MemoryEnvironment::unset(std::string_view name) {
    if (auto it = m_values.find(name); it != m_values.end()) {
        m_values.erase(it);
    }
}

std::optional<std::string> MemoryEnvironment::get(std::string_view name) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace brimvale::platform
