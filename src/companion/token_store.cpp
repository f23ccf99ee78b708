/*
 * Passes each call on to the shared credential store under one service name and this object's
 * account, and puts "keychain: " in front of an error text, so that callers can show it as it
 * comes.
 */
#include "companion/token_store.h"

namespace brimvale::companion {
namespace {
std::unexpected<std::string> keychain_error(const std::string& why) { return std::unexpected("keychain: " + why); }
}  // namespace

std::expected<std::optional<std::string>, std::string> TokenStore::get() const {
    auto token = m_store->get(k_token_service, m_account);
    if (!token) return keychain_error(token.error());
    // An empty optional travels on as a success; only a failed lookup is an error.
    return token;
}

std::expected<void, std::string> TokenStore::set(std::string_view token) const {
    auto stored = m_store->set(k_token_service, m_account, token);
    if (!stored) return keychain_error(stored.error());
    return {};
}

std::expected<void, std::string> TokenStore::remove() const {
    auto removed = m_store->remove(k_token_service, m_account);
    if (!removed) return keychain_error(removed.error());
    return {};
}

}  // namespace brimvale::companion
