/*
 * Stands in for the system's store with a map keyed by the pair of service and account. Each call
 * holds the mutex for its whole length, and get, set and remove check fail_with before they touch
 * the map, so a forced failure leaves the entries as they were.
 */
#include "platform/credentials.h"

namespace brimvale::platform {

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::get(std::string_view service,
                                                                                  std::string_view account) {
    std::lock_guard lock(m_mutex);
    if (fail_with) return std::unexpected(*fail_with);
    const auto it = m_entries.find(std::pair<std::string, std::string>(service, account));
    if (it == m_entries.end()) return std::optional<std::string>();
    // Returns a copy, which stays valid once the lock is gone and the entry is replaced or
    // removed.
    return std::optional<std::string>(it->second);
}

std::expected<void, std::string> MemoryCredentialStore::set(std::string_view service, std::string_view account,
                                                            std::string_view secret) {
    std::lock_guard lock(m_mutex);
    if (fail_with) return std::unexpected(*fail_with);
    // operator[] makes a missing entry and the assignment overwrites an existing one, so one line
    // covers both cases.
    m_entries[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

std::expected<void, std::string> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(m_mutex);
    if (fail_with) return std::unexpected(*fail_with);
    // Erasing by key does nothing when there is no match, which gives the success promised for a
    // missing entry.
    m_entries.erase(std::pair<std::string, std::string>(service, account));
    return {};
}

// Counts the entries even while fail_with is set.
std::size_t MemoryCredentialStore::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace brimvale::platform
