#include "platform/env.h"

#include <cstdlib>

namespace brimvale::platform {

std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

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
