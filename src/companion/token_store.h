#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credentials.h"

namespace brimvale::companion {

/// Service name of the credential-store entry that both programs share.
inline constexpr std::string_view k_token_service = "thistlemar-companion";

/// The access token of one server origin in the operating system's credential store.
/// Every call reads or writes the store afresh; the token is never cached, logged or shown.
class TokenStore {
public:
    TokenStore(std::string account, std::shared_ptr<platform::CredentialStore> store)
        : m_account(std::move(account)), m_store(std::move(store)) {}

    /// The normalised server origin that names the entry.
    [[nodiscard]] const std::string& account() const { return m_account; }

    /// No token is not an error. Errors: "keychain: {}".
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> get() const;
    [[nodiscard]] std::expected<void, std::string> set(std::string_view token) const;
    /// Deleting a token that is not there succeeds.
    [[nodiscard]] std::expected<void, std::string> remove() const;

private:
    std::string m_account;
    std::shared_ptr<platform::CredentialStore> m_store;
};

}  // namespace brimvale::companion
