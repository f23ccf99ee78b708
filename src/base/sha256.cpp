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
    m_impl->reset();
    return digest;
}

std::string Sha256::finish_hex() {
    const auto digest = finish();
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish_hex();
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace brimvale::base
