/*
 * Keeps registry values in a map keyed by hive, key and value name. Reads, writes and deletes all
 * build their map key with name_of, and one stored error message can make writes and deletes fail.
 */
#include "platform/registry.h"

#include "base/ascii.h"

namespace brimvale::platform {
MemoryRegistry::Name MemoryRegistry::name_of(RegistryHive hive, std::string_view key, std::string_view value) {
    // Lower-casing both names makes the map's exact comparison ignore ASCII case.
    return {hive, base::ascii_lower(key), base::ascii_lower(value)};
}

std::optional<std::string> MemoryRegistry::read_string(RegistryHive hive, std::string_view key,
                                                       std::string_view value) const {
    auto it = m_values.find(name_of(hive, key, value));
    if (it == m_values.end()) {
        return std::nullopt;
    }
    // An entry of another type holds no text, so it reads the same as a missing value.
    return it->second;
}

std::expected<void, std::string> MemoryRegistry::write_string(RegistryHive hive, std::string_view key,
                                                              std::string_view value, std::string_view data) {
    if (m_write_error) {
        return std::unexpected(*m_write_error);
    }
    m_values[name_of(hive, key, value)] = std::string(data);
    return {};
}

std::expected<void, std::string> MemoryRegistry::delete_value(RegistryHive hive, std::string_view key,
                                                              std::string_view value) {
    if (m_write_error) {
        return std::unexpected(*m_write_error);
    }
    m_values.erase(name_of(hive, key, value));
    return {};
}

void MemoryRegistry::set_non_string(RegistryHive hive, std::string_view key, std::string_view value) {
    // Ignores `m_write_error`, so such an entry can be set up while writes fail.
    m_values[name_of(hive, key, value)] = std::nullopt;
}

}  // namespace brimvale::platform
