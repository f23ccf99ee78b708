/*
 * Hashes bytes with an OpenSSL SHA-256 context: update feeds it piece by piece, and finish returns
 * the 32-byte digest and starts an empty message, so one object can hash several in turn.
 */
#include "base/sha256.h"

#include <cassert>

#include <openssl/evp.h>

namespace brimvale::base {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
    Impl() : ctx(EVP_MD_CTX_new()) {
        assert(ctx && "EVP_MD_CTX_new failed");
        reset();
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
    void reset() {
        [[maybe_unused]] const int ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        assert(ok == 1 && "SHA-256 init failed");
    }
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    [[maybe_unused]] const int ok = EVP_DigestUpdate(m_impl->ctx, bytes.data(), bytes.size());
    assert(ok == 1 && "SHA-256 update failed");
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int len = 0;
    [[maybe_unused]] const int ok = EVP_DigestFinal_ex(m_impl->ctx, digest.data(), &len);
    assert(ok == 1 && len == digest.size() && "SHA-256 final failed");
    // A finalised context takes no more data until it is initialised again, so this makes the next
    // update begin a new message.
    m_impl->reset();
    return digest;
}

}  // namespace brimvale::base
