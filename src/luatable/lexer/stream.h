#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "luatable/error.h"
#include "luatable/lexer/scan.h"

namespace brimvale::luatable {

/// The tokens of a text read as the parser asks for them, two at most ahead, with the
/// parser's view of a token list (see LuaParser): no list of tokens is ever held.
class LuaTokenStream {
public:
    LuaTokenStream(std::string_view text, std::size_t depth_limit) : m_scanner(text), m_depth_limit(depth_limit) {}
    /// Over a text read piece by piece (see LuaScanner).
    LuaTokenStream(TextReader read, std::size_t depth_limit) : m_scanner(std::move(read)), m_depth_limit(depth_limit) {}

    /// The kind of the token `ahead` (0 or 1) tokens past the position; none past the last
    /// token or at the first lexer error.
    [[nodiscard]] std::optional<LuaTokenKind> peek(std::size_t ahead = 0) {
        while (m_count <= ahead) {
            ScannedToken& token = slot(m_count);
            if (!m_scanner.next(token)) return std::nullopt;
            m_last_line = token.line;
            ++m_count;
        }
        return slot(ahead).kind;
    }
    /// Steps over the token at the position, which must have been peeked.
    void advance() {
        m_first ^= 1;
        --m_count;
    }
    [[nodiscard]] std::string_view text() const { return m_ahead[m_first].text; }
    [[nodiscard]] std::int64_t integer() const { return m_ahead[m_first].integer; }
    [[nodiscard]] double number() const { return m_ahead[m_first].number; }
    [[nodiscard]] std::size_t depth_limit() const { return m_depth_limit; }
    /// The line of the token at the position; past the end, the last token's; 0 without tokens.
    [[nodiscard]] std::size_t error_line() { return peek() ? m_ahead[m_first].line : m_last_line; }

    /// The first lexer error of the whole text, reading the rest of it when needed: it comes
    /// before any parser error, as when the text is split into tokens first.
    [[nodiscard]] const std::optional<LuaParseError>& lexer_error() {
        for (ScannedToken ignored; m_scanner.next(ignored);) {
        }
        return m_scanner.error();
    }

private:
    // The two tokens ahead take turns in two slots.
    ScannedToken& slot(std::size_t ahead) { return m_ahead[(m_first + ahead) & 1]; }
    [[nodiscard]] const ScannedToken& slot(std::size_t ahead) const { return m_ahead[(m_first + ahead) & 1]; }

    LuaScanner m_scanner;
    std::size_t m_depth_limit;
    ScannedToken m_ahead[2];
    std::size_t m_first = 0;  // the slot of the token at the position
    std::size_t m_count = 0;
    std::size_t m_last_line = 0;
};

}  // namespace brimvale::luatable
