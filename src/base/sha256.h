#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brimvale::base {

/// Incremental SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    /// The digest of everything fed so far; the object starts over afterwards.
    [[nodiscard]] std::array<std::uint8_t, 32> finish();
    /// finish() as 64 lowercase hexadecimal digits.
    [[nodiscard]] std::string finish_hex();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

/// Lowercase hexadecimal text of `bytes`.
[[nodiscard]] std::string to_hex(std::string_view bytes);

}  // namespace brimvale::base
