#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brimvale::platform {

/// Secrets kept by the operating system, one per (service, account). Errors are the store's
/// own texts; a missing entry is not an error.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                                                   std::string_view account) = 0;
    /// Creates or replaces the entry.
    [[nodiscard]] virtual std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                                               std::string_view secret) = 0;
    /// Removes the entry; removing one that is not there succeeds.
    [[nodiscard]] virtual std::expected<void, std::string> remove(std::string_view service,
                                                                  std::string_view account) = 0;
};

/// The system's store. On Windows the Credential Manager: one generic credential per entry,
/// named "{account}.{service}". On Linux the desktop session's Secret Service (GNOME Keyring,
/// KWallet, ...) over D-Bus; when none can be reached, every call fails with a text that says so.
[[nodiscard]] std::unique_ptr<CredentialStore> make_system_credential_store();

/// Readies the system's store for use on several threads: call it before a second thread
/// starts. On Linux it registers the GLib types the store's D-Bus calls use, so that a call
/// afterwards sets up none that another library may be setting up on another thread; GLib
/// registers a type on first use, and two threads doing that at once can deadlock (2.74 does:
/// one holds the class lock while it waits for a type that the other cannot register without
/// that lock).
void prepare_system_credential_store();

/// An in-memory store for tests; `fail_with` makes every call fail with that text.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::optional<std::string> fail_with;

    std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                               std::string_view account) override;
    std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                         std::string_view secret) override;
    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> m_entries;
};

}  // namespace brimvale::platform
