/*
 * Implements Sha256 with the Windows CNG library. Each Impl owns one hash handle made from a
 * provider shared by the process; update feeds it, and finish reads the digest and then replaces
 * the handle. Statuses are checked by assert alone, so builds with NDEBUG do not look at them.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cassert>

#include <windows.h>

#include <bcrypt.h>

namespace brimvale::base {
namespace {

// The provider is opened once and shared; BCrypt allows that across threads.
BCRYPT_ALG_HANDLE sha256_provider() {
    // A function-local static is initialised once, even when several threads get here together.
    // The handle stays open until the process ends.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        [[maybe_unused]] const NTSTATUS status =
            BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        assert(BCRYPT_SUCCESS(status) && "no SHA-256 provider");
        return handle;
    }();
    return provider;
}

}  // namespace

struct Sha256::Impl {
    BCRYPT_HASH_HANDLE hash = nullptr;
    Impl() { reset(); }
    // A copy would destroy the same hash handle twice.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { BCryptDestroyHash(hash); }
    // BCryptFinishHash leaves a handle made without the reusable flag unfit for more data, so a
    // new one is created.
    void reset() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        hash = nullptr;
        [[maybe_unused]] const NTSTATUS status = BCryptCreateHash(sha256_provider(), &hash, nullptr, 0, nullptr, 0, 0);
        assert(BCRYPT_SUCCESS(status) && "SHA-256 init failed");
    }
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
// A moved-from object has no Impl; it must be assigned to before update or finish is called.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB at a time.
    while (!bytes.empty()) {
        const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 0x4000'0000));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        [[maybe_unused]] const NTSTATUS status = BCryptHashData(m_impl->hash, data, n, 0);
        assert(BCRYPT_SUCCESS(status) && "SHA-256 update failed");
        bytes.remove_prefix(n);
    }
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    [[maybe_unused]] const NTSTATUS status = BCryptFinishHash(m_impl->hash, digest.data(), digest.size(), 0);
    assert(BCRYPT_SUCCESS(status) && "SHA-256 final failed");
    // Needed for the next update to start a new message.
    m_impl->reset();
    return digest;
}

}  // namespace brimvale::base
