#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace brimvale::json {

/// Strict pull reader over one JSON text: the caller walks objects member by member in source
/// order (duplicates included), reads or skips values, and gets errors with line and column.
/// Every call that fails leaves the reader unusable; the caller passes the error up.
class Reader {
public:
    /// What the next value is, judged by its first byte.
    enum class Next { Null, Bool, Number, String, Array, Object };

    /// A number as read_value reads it, without a Value around it: negative integers as Int,
    /// other integers as UInt, the rest as Float.
    struct Number {
        enum class Kind { Int, UInt, Float };
        Kind kind = Kind::Int;
        std::int64_t int_value = 0;
        std::uint64_t uint_value = 0;
        double float_value = 0;

        /// The Value that read_value gives for the same text.
        [[nodiscard]] Value to_value() const;
    };

    explicit Reader(std::string_view text, ParseOptions options = {});

    /// Skips whitespace and tells the kind of the value that begins there; fails at the end
    /// of the text or at a byte that begins no value.
    [[nodiscard]] std::expected<Next, ParseError> peek() {
        Next next{};
        if (!peek_into(next)) return std::unexpected(take_error());
        return next;
    }

    /// Reads one whole value; of duplicate keys inside it the later wins.
    [[nodiscard]] std::expected<Value, ParseError> read_value();
    /// Reads a number when one comes next: true then, false with nothing consumed when
    /// another kind of value comes next.
    [[nodiscard]] std::expected<bool, ParseError> read_number(Number& out);
    /// read_value into `out`, which saves moving the value on hot paths.
    [[nodiscard]] std::expected<void, ParseError> read_value_into(Value& out);
    /// Scans over one whole value, checking it as strictly as read_value.
    [[nodiscard]] std::expected<void, ParseError> skip_value();

    /// Consumes "{" (after whitespace); the object then yields its members through next_key.
    [[nodiscard]] std::expected<void, ParseError> begin_object();
    /// Moves to the next member of the innermost open object: true with `key` decoded and the
    /// reader before the member's value, false when the object closed.
    [[nodiscard]] std::expected<bool, ParseError> next_key(std::string& key);
    /// next_key with `key` viewing the text or a buffer of the reader, valid until the next
    /// call on the reader; saves a copy per member.
    [[nodiscard]] std::expected<bool, ParseError> next_key_view(std::string_view& key);

    /// Consumes "[" (after whitespace); then next_item before each item.
    [[nodiscard]] std::expected<void, ParseError> begin_array();
    /// True when another item follows in the innermost open array, false when it closed.
    [[nodiscard]] std::expected<bool, ParseError> next_item();

    /// Succeeds when only whitespace remains, else fails with "trailing characters".
    [[nodiscard]] std::expected<void, ParseError> finish();

    /// An error carrying `message` at the current position.
    [[nodiscard]] ParseError error(std::string message) const { return error_at(position(), std::move(message)); }
    [[nodiscard]] ParseError error_at(std::size_t offset, std::string message) const;
    /// Byte offset of the next unread byte.
    [[nodiscard]] std::size_t position() const { return static_cast<std::size_t>(m_cur - m_begin); }

private:
    // The internals report failure as false with the error kept in m_error, which keeps the
    // hot paths free of expected<Value, ParseError> temporaries.
    bool fail(std::string message) { return fail_at(position(), std::move(message)); }
    bool fail_at(std::size_t offset, std::string message);
    [[nodiscard]] ParseError take_error();
    // Inline: every value read begins here, often twice (the codec's peek, then the read).
    void skip_whitespace() {
        // A local cursor: stores through m_cur would be redone per byte since chars may alias.
        const char* p = m_cur;
        while (p != m_end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        m_cur = p;
    }
    bool peek_into(Next& next) {
        skip_whitespace();
        if (m_cur == m_end) return fail("EOF while parsing a value");
        switch (*m_cur) {
        case 'n': next = Next::Null; return true;
        case 't':
        case 'f': next = Next::Bool; return true;
        case '"': next = Next::String; return true;
        case '[': next = Next::Array; return true;
        case '{': next = Next::Object; return true;
        default:
            if (*m_cur == '-' || (*m_cur >= '0' && *m_cur <= '9')) {
                next = Next::Number;
                return true;
            }
            return fail("expected value");
        }
    }
    bool enter();
    bool scan_literal(std::string_view word);
    bool scan_string(std::string& out);
    bool scan_string_rest(std::string& out);
    // A string at the position: `text` views the source or m_key, valid until the next scan.
    bool scan_text(std::string_view& text);
    bool scan_escape(std::string& out);
    bool scan_utf8(std::string& out);
    bool scan_hex4(char32_t& cp);
    bool scan_number(Number& out);
    bool build_number(Value& out);
    bool build_number_in_general(Value& out);
    bool build_value(Value& out);
    bool build_array(Value& out);
    bool build_object(Value& out);
    bool skip_any();

    const char* m_begin;
    const char* m_cur;
    const char* m_end;
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    // Per open container of the pull interface: whether it has yielded a member or item yet.
    std::string m_first;
    std::string m_scratch;
    std::string m_key;
    // Items and members of the containers being built, innermost last.
    std::vector<Value> m_items;
    std::vector<Object::value_type> m_members;
    ObjectShapes m_shapes;
    BoxArena m_arena;
    ParseError m_error;
};

}  // namespace brimvale::json
