#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "luatable/error.h"
#include "luatable/lexer/scan.h"

namespace brimvale::luatable {

/// The tokens of a text read as the parser asks for them, with the parser's view of a token
/// list (see LuaParser): they are scanned a batch at a time, so that stepping from one to
/// the next costs next to nothing, and no list of all tokens is ever held.
class LuaTokenStream {
public:
    LuaTokenStream(std::string_view text, std::size_t depth_limit, ScanMemory memory = {})
        : m_scanner(text, std::move(memory)), m_depth_limit(depth_limit) {
        m_scanner.join_keys();
    }
    /// Over a text read piece by piece (see LuaScanner).
    LuaTokenStream(TextReader read, std::size_t depth_limit, ScanMemory memory = {})
        : m_scanner(std::move(read), std::move(memory)), m_depth_limit(depth_limit) {
        m_scanner.join_keys();
    }

    /// Gives up the scanner's memory for another reading; no token may be read after.
    [[nodiscard]] ScanMemory release_memory() { return m_scanner.release_memory(); }

    /// The kind of the token `ahead` (0 or 1) tokens past the position; none past the last
    /// token or at the first lexer error.
    [[nodiscard]] std::optional<LuaTokenKind> peek(std::size_t ahead = 0) {
        if (m_next + ahead >= m_count && !fill(ahead)) [[unlikely]] return std::nullopt;
        return m_tokens[m_next + ahead].kind;
    }
    /// Steps over the token at the position, which must have been peeked.
    void advance() { ++m_next; }
    [[nodiscard]] std::string_view text() const { return m_tokens[m_next].text; }
    [[nodiscard]] std::int64_t integer() const { return m_tokens[m_next].integer; }
    [[nodiscard]] double number() const { return m_tokens[m_next].number; }
    [[nodiscard]] std::size_t depth_limit() const { return m_depth_limit; }
    /// The line of the token at the position; past the end, the last token's; 0 without tokens.
    [[nodiscard]] std::size_t error_line() { return peek() ? m_tokens[m_next].line : m_last_line; }

    /// The first lexer error of the whole text, reading the rest of it when needed: it comes
    /// before any parser error, as when the text is split into tokens first.
    [[nodiscard]] const std::optional<LuaParseError>& lexer_error() {
        do {
            m_next = m_count;
        } while (fill(0));
        return m_scanner.error();
    }

private:
    static constexpr std::size_t k_batch = 64;

    // Scans the next batch behind the tokens not yet stepped over (one at most, since the
    // parser looks one token ahead); false when the token `ahead` past the position does not
    // exist.
    bool fill(std::size_t ahead) {
        if (m_done) return false;
        // Tokens peeked but not stepped over stay; their texts stay valid through one fill.
        std::size_t kept = 0;
        for (std::size_t i = m_next; i < m_count; ++i) m_tokens[kept++] = m_tokens[i];
        m_next = 0;
        m_count = kept;
        while (m_count <= ahead) {
            const std::size_t got = m_scanner.fill(std::span(m_tokens).subspan(m_count));
            if (got == 0) {
                m_done = true;
                return false;
            }
            m_count += got;
            m_last_line = m_tokens[m_count - 1].line;
        }
        return true;
    }

    LuaScanner m_scanner;
    std::size_t m_depth_limit;
    std::array<ScannedToken, k_batch> m_tokens{};
    std::size_t m_next = 0;   // the token at the position
    std::size_t m_count = 0;  // tokens in the batch
    std::size_t m_last_line = 0;
    bool m_done = false;  // no token comes after the batch
};

}  // namespace brimvale::luatable
