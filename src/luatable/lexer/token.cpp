/*
 * Stores tokens as parallel lists built by appending: a kind for every token, plus a 64-bit
 * payload for each integer, float, string or name. A payload holds either the bits of a number or
 * the place of a text in one shared buffer, and nothing in it tells which, so the caller picks the
 * accessor by the token's kind. Tokens and payloads are numbered separately, so a reader walks
 * them with two indexes.
 */
#include "luatable/lexer/token.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace brimvale::luatable {

std::size_t LuaTokenList::line(std::size_t index) const {
    const auto passed = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), index);
    return static_cast<std::size_t>(passed - m_line_starts.begin()) + 1;
}

// Offset 5 and length 3 are packed as 0x0000000500000003. The view points into the shared buffer,
// so a later push_text may invalidate it.
std::string_view LuaTokenList::text(std::size_t payload_index) const {
    const std::uint64_t packed = m_payloads[payload_index];
    return std::string_view(m_text).substr(packed >> 32, packed & 0xFFFFFFFFu);
}

std::int64_t LuaTokenList::integer(std::size_t payload_index) const {
    return std::bit_cast<std::int64_t>(m_payloads[payload_index]);
}

double LuaTokenList::number(std::size_t payload_index) const {
    return std::bit_cast<double>(m_payloads[payload_index]);
}

std::vector<LuaToken> LuaTokenList::to_tokens() const {
    std::vector<LuaToken> tokens;
    tokens.reserve(size());
    std::size_t payload = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        LuaToken token{.kind = kind(i), .payload = {}, .line = line(i)};
        switch (token.kind) {
        case LuaTokenKind::StringLit:
        case LuaTokenKind::Name: token.payload = std::string(text(payload++)); break;
        case LuaTokenKind::IntegerLit: token.payload = integer(payload++); break;
        case LuaTokenKind::FloatLit: token.payload = number(payload++); break;
        default: break;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

void LuaTokenList::reserve_for(std::size_t text_bytes) {
    // Generous reservations cost only address space until touched, and spare the copies of
    // repeated growth on large files.
    m_kinds.reserve(text_bytes / 2 + 16);
    m_payloads.reserve(text_bytes / 6 + 16);
    m_text.reserve(text_bytes / 2 + 16);
}

void LuaTokenList::push(LuaTokenKind kind, std::size_t line) {
    // Each LF passed before this token is kept as the count of tokens before it.
    while (m_line_starts.size() + 1 < line) m_line_starts.push_back(static_cast<std::uint32_t>(m_kinds.size()));
    // Must follow the loop, which needs the size to be still this token's own index.
    m_kinds.push_back(kind);
}

void LuaTokenList::push_integer(std::int64_t value, std::size_t line) {
    push(LuaTokenKind::IntegerLit, line);
    m_payloads.push_back(std::bit_cast<std::uint64_t>(value));
}

void LuaTokenList::push_number(double value, std::size_t line) {
    push(LuaTokenKind::FloatLit, line);
    m_payloads.push_back(std::bit_cast<std::uint64_t>(value));
}

void LuaTokenList::push_text(LuaTokenKind kind, std::string_view text, std::size_t line) {
    push(kind, line);
    assert(m_text.size() + text.size() <= 0xFFFFFFFFu && "texts fit 32-bit offsets");
    // Taken before the append, so it is where this text starts.
    const std::uint64_t offset = m_text.size();
    m_text += text;
    m_payloads.push_back((offset << 32) | text.size());
}

}  // namespace brimvale::luatable
