#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::luatable {

struct LuaEntry;

/// One Lua data value: nil, boolean, integer, float, text or table. A table keeps its entries
/// exactly as written (source order, repeated keys, nil values, keys of any kind).
///
/// Kept to 16 bytes, texts of up to 8 bytes inline, because a saved-variables file becomes
/// millions of these before it is converted. A value owns its text and entries; it is
/// moved, never copied, and a moved-from value is nil.
class LuaValue {
public:
    enum class Kind : std::uint8_t { Nil, Bool, Integer, Float, String, Table };

    LuaValue() noexcept = default;
    LuaValue(LuaValue&& other) noexcept : m_payload(other.m_payload), m_size(other.m_size), m_kind(other.m_kind) {
        other.m_kind = Kind::Nil;
        other.m_size = 0;
    }
    LuaValue& operator=(LuaValue&& other) noexcept {
        if (this != &other) {
            if (m_kind >= Kind::String) release();
            m_payload = other.m_payload;
            m_size = other.m_size;
            m_kind = other.m_kind;
            other.m_kind = Kind::Nil;
            other.m_size = 0;
        }
        return *this;
    }
    LuaValue(const LuaValue&) = delete;
    LuaValue& operator=(const LuaValue&) = delete;
    ~LuaValue() {
        if (m_kind >= Kind::String) release();
    }

    [[nodiscard]] static LuaValue boolean(bool value);
    [[nodiscard]] static LuaValue integer(std::int64_t value);
    [[nodiscard]] static LuaValue floating(double value);
    [[nodiscard]] static LuaValue string(std::string_view text);
    /// A table holding the given entries in order, moved out of the span.
    [[nodiscard]] static LuaValue table(std::span<LuaEntry> entries);
    [[nodiscard]] static LuaValue table(std::vector<LuaEntry> entries);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool is_nil() const { return m_kind == Kind::Nil; }

    /// Typed access; the kind must match (checked by assert).
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_integer() const;
    [[nodiscard]] double as_float() const;
    [[nodiscard]] std::string_view as_string() const;
    [[nodiscard]] std::span<const LuaEntry> entries() const;
    [[nodiscard]] std::span<LuaEntry> entries();

private:
    static constexpr std::uint32_t k_inline_bytes = 8;

    union Payload {
        std::int64_t integer = 0;
        bool boolean;
        double floating;
        char inline_text[k_inline_bytes];
        char* text;
        LuaEntry* entries;
    };

    // Frees the text or entries and leaves nil.
    void release() noexcept;

    Payload m_payload{};
    std::uint32_t m_size = 0;  // text length or entry count
    Kind m_kind = Kind::Nil;
};

struct LuaEntry {
    LuaValue key;
    LuaValue value;
};

/// One global assignment, "name = value".
struct LuaAssignment {
    std::string name;
    LuaValue value;
};

}  // namespace brimvale::luatable
