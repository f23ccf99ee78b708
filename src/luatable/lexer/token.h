#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brimvale::luatable {

enum class LuaTokenKind : std::uint8_t {
    OpenBrace,
    CloseBrace,
    OpenBracket,
    CloseBracket,
    Equals,
    Separator,  // "," or ";"
    StringLit,
    IntegerLit,
    FloatLit,
    Name,
    // Only from a scanner that joins keys (see LuaScanner::join_keys): "[text] =" and
    // "[integer] =" as one token, which the grammar reads as those four.
    TextKey,
    IntegerKey,
};

/// True for the kinds that carry a payload (text, integer or float).
[[nodiscard]] constexpr bool has_payload(LuaTokenKind kind) {
    return kind >= LuaTokenKind::StringLit;
}

/// One token as a plain value, for inspection. The payload is the decoded text of a
/// `StringLit` or `Name`, the value of an `IntegerLit` or `FloatLit`, else nothing.
struct LuaToken {
    LuaTokenKind kind = LuaTokenKind::OpenBrace;
    std::variant<std::monostate, std::string, std::int64_t, double> payload;
    std::size_t line = 0;

    friend bool operator==(const LuaToken&, const LuaToken&) = default;
};

/// The tokens of one text in a compact form: a saved-variables file has about one token per
/// four bytes, so each token costs one byte of kind, literals eight more, and texts live in
/// one shared buffer. Lines are kept as the token count at each LF, looked up on demand
/// (only errors need them).
class LuaTokenList {
public:
    [[nodiscard]] std::size_t size() const { return m_kinds.size(); }
    [[nodiscard]] bool empty() const { return m_kinds.empty(); }
    [[nodiscard]] LuaTokenKind kind(std::size_t index) const { return m_kinds[index]; }
    /// The line (from 1) on which token `index` begins.
    [[nodiscard]] std::size_t line(std::size_t index) const;

    /// Payloads are numbered among the payload-carrying tokens only, in token order.
    [[nodiscard]] std::string_view text(std::size_t payload_index) const;
    [[nodiscard]] std::int64_t integer(std::size_t payload_index) const;
    [[nodiscard]] double number(std::size_t payload_index) const;

    /// Every token as a plain value; for tests and diagnostics, not the parser's path.
    [[nodiscard]] std::vector<LuaToken> to_tokens() const;

    // Building, used by the lexer.
    void reserve_for(std::size_t text_bytes);
    /// Appends a token of `kind` beginning on `line`; lines never go down.
    void push(LuaTokenKind kind, std::size_t line);
    void push_integer(std::int64_t value, std::size_t line);
    void push_number(double value, std::size_t line);
    /// A `StringLit` or `Name` with its text.
    void push_text(LuaTokenKind kind, std::string_view text, std::size_t line);

private:
    std::vector<LuaTokenKind> m_kinds;
    std::vector<std::uint64_t> m_payloads;
    std::vector<std::uint32_t> m_line_starts;  // token count when each LF was passed
    std::string m_text;
};

}  // namespace brimvale::luatable
