#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace brimvale::json {

/// The key of an object member: an immutable text in 16 bytes, since documents hold millions
/// of members. Texts of up to 15 bytes lie inline, longer ones in storage of their own. Reads
/// as a std::string_view; `std::string(key)` makes a copy.
class Key {
public:
    Key() noexcept = default;
    Key(std::string_view text) {
        if (text.size() > k_inline) {
            make_long(text);
        } else if (!text.empty()) {
            std::memcpy(m_bytes, text.data(), text.size());
            m_bytes[k_last] = static_cast<char>(text.size());
        }
    }
    Key(const std::string& text) : Key(std::string_view(text)) {}
    Key(const char* text) : Key(std::string_view(text)) {}

    Key(const Key& other) : Key(other.view()) {}
    Key(Key&& other) noexcept { steal(other); }
    Key& operator=(const Key& other) {
        if (this != &other) *this = Key(other);
        return *this;
    }
    Key& operator=(Key&& other) noexcept {
        if (this != &other) {
            release();
            steal(other);
        }
        return *this;
    }
    ~Key() { release(); }

    [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    [[nodiscard]] const char* data() const noexcept { return is_long() ? long_bytes() : m_bytes; }
    [[nodiscard]] std::size_t size() const noexcept {
        return is_long() ? long_size() : static_cast<unsigned char>(m_bytes[k_last]);
    }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }

    friend bool operator==(const Key& a, const Key& b) noexcept {
        if (!a.is_long() && !b.is_long()) return a.word(0) == b.word(0) && a.word(1) == b.word(1);
        return a.view() == b.view();
    }
    friend bool operator==(const Key& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Key& a, const char* b) noexcept { return a.view() == b; }
    // Two inline keys compare as two big-endian words: the texts are padded with zeros and
    // followed by their lengths, so a prefix comes first, as in bytewise order.
    friend std::strong_ordering operator<=>(const Key& a, const Key& b) noexcept {
        if (a.is_long() || b.is_long()) return a.view() <=> b.view();
        if (a.word(0) != b.word(0)) return std::byteswap(a.word(0)) <=> std::byteswap(b.word(0));
        return std::byteswap(a.word(1)) <=> std::byteswap(b.word(1));
    }
    /// The first eight bytes of the text as a big-endian word, zeros past its end: two keys
    /// whose prefixes differ compare as their prefixes do.
    [[nodiscard]] std::uint64_t prefix() const noexcept {
        if (!is_long()) return std::byteswap(word(0));
        std::uint64_t word = 0;
        std::memcpy(&word, long_bytes(), sizeof word);  // a long text has more than eight bytes
        return std::byteswap(word);
    }
    friend std::strong_ordering operator<=>(const Key& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const Key& a, const char* b) noexcept { return a.view() <=> b; }

private:
    // Inline: the text, zeros, then its length in the last byte. Long: a pointer to the text, then
    // its length in the low seven bytes of a word whose top byte (the last byte) is k_long.
    static_assert(std::endian::native == std::endian::little, "the last byte is the top byte of the length");
    static constexpr std::size_t k_inline = 15;
    static constexpr std::size_t k_last = 15;
    static constexpr unsigned char k_long = 0xFF;
    static constexpr std::uint64_t k_size_bits = (std::uint64_t{1} << 56) - 1;

    void make_long(std::string_view text);
    [[nodiscard]] bool is_long() const noexcept { return static_cast<unsigned char>(m_bytes[k_last]) == k_long; }
    [[nodiscard]] char* long_bytes() const noexcept {
        char* bytes = nullptr;
        std::memcpy(&bytes, m_bytes, sizeof bytes);
        return bytes;
    }
    [[nodiscard]] std::size_t long_size() const noexcept {
        std::uint64_t word = 0;
        std::memcpy(&word, m_bytes + 8, sizeof word);
        return static_cast<std::size_t>(word & k_size_bits);
    }
    [[nodiscard]] std::uint64_t word(std::size_t index) const noexcept {
        std::uint64_t word = 0;
        std::memcpy(&word, m_bytes + 8 * index, sizeof word);
        return word;
    }
    // The other key is left empty, all zeros as the word comparisons need.
    void steal(Key& other) noexcept {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        std::memset(other.m_bytes, 0, sizeof other.m_bytes);
    }
    void release() noexcept {
        if (is_long()) delete[] long_bytes();
    }

    alignas(8) char m_bytes[16]{};
};

}  // namespace brimvale::json

template <>
struct fmt::formatter<brimvale::json::Key> : fmt::formatter<std::string_view> {
    auto format(const brimvale::json::Key& key, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(key.view(), context);
    }
};
