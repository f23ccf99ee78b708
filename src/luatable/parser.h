#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "luatable/error.h"
#include "luatable/lexer/token.h"
#include "luatable/value.h"

namespace brimvale::luatable {

/// The parser's state over one token list: the tokens (owned), the position of the next
/// token, which only moves forward, and the limit on nested tables.
class LuaParser {
public:
    LuaParser(LuaTokenList tokens, std::size_t depth_limit);

    /// The kind of the token `ahead` tokens past the position; none past the last token.
    [[nodiscard]] std::optional<LuaTokenKind> peek(std::size_t ahead = 0) const;
    /// Steps over the token at the position, which must exist.
    void advance();
    /// The payload of the token at the position, which must be of a matching kind.
    [[nodiscard]] std::string_view text() const { return m_tokens.text(m_payload); }
    [[nodiscard]] std::int64_t integer() const { return m_tokens.integer(m_payload); }
    [[nodiscard]] double number() const { return m_tokens.number(m_payload); }

    [[nodiscard]] std::size_t position() const { return m_position; }
    [[nodiscard]] std::size_t depth_limit() const { return m_depth_limit; }
    /// The line of the token at the position; past the end, the last token's; 0 without tokens.
    [[nodiscard]] std::size_t error_line() const;

    /// Entries of the tables being read, innermost last; each table moves its own out when
    /// it closes, so that a table's storage is allocated once at its final size.
    [[nodiscard]] std::vector<LuaEntry>& open_entries() { return m_open_entries; }

private:
    LuaTokenList m_tokens;
    std::size_t m_position = 0;
    std::size_t m_payload = 0;  // payload index of the token at the position
    std::size_t m_depth_limit;
    std::vector<LuaEntry> m_open_entries;
};

/// Reads the global assignments ("name = value", nothing between them) of all tokens, in
/// text order; a name assigned twice occurs twice. Takes the parser over; its tokens are
/// released on return. Fails with the first error, keeping nothing.
[[nodiscard]] std::expected<std::vector<LuaAssignment>, LuaParseError> parse_assignments(LuaParser parser);

/// Reads one value at the parser's position and leaves the position just after it. `depth`
/// is the number of tables around it (0 for the value of an assignment); a table beyond
/// the parser's depth limit fails with `TooDeep`.
[[nodiscard]] std::expected<LuaValue, LuaParseError> parse_value(LuaParser& parser, std::size_t depth);

/// Steps over the token at the position when it is of `kind`; otherwise fails with
/// "expected {description}" at the error line and leaves the position.
[[nodiscard]] std::expected<void, LuaParseError> expect_token(LuaParser& parser, LuaTokenKind kind,
                                                              std::string_view description);

}  // namespace brimvale::luatable
