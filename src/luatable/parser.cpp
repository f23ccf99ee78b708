#include "luatable/parser.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

namespace brimvale::luatable {
namespace {

// Integral float keys below 9e15 in magnitude count as integer keys, as in the game's
// own reading of "[2.0] = x".
constexpr double k_integral_key_limit = 9e15;

std::unexpected<LuaParseError> fail(const LuaParser& parser, std::string message) {
    return std::unexpected(LuaParseError::at_line(parser.error_line(), std::move(message)));
}

LuaValue normalize_key(LuaValue key) {
    if (key.kind() != LuaValue::Kind::Float) return key;
    const double f = key.as_float();
    if (std::trunc(f) != f || std::fabs(f) >= k_integral_key_limit) return key;
    return LuaValue::integer(static_cast<std::int64_t>(f));
}

std::expected<LuaValue, LuaParseError> parse_bracket_key(LuaParser& parser, std::size_t depth) {
    parser.advance();
    auto key = parse_value(parser, depth);
    if (!key) return key;
    if (auto closed = expect_token(parser, LuaTokenKind::CloseBracket, "']'"); !closed) {
        return std::unexpected(std::move(closed.error()));
    }
    if (auto equals = expect_token(parser, LuaTokenKind::Equals, "'='"); !equals) {
        return std::unexpected(std::move(equals.error()));
    }
    return normalize_key(std::move(*key));
}

// Reads one entry of a table at `depth` onto the parser's open entries.
std::expected<void, LuaParseError> parse_entry(LuaParser& parser, std::size_t depth, std::int64_t& next_index) {
    LuaValue key;
    const LuaTokenKind kind = *parser.peek();
    if (kind == LuaTokenKind::OpenBracket) {
        auto bracketed = parse_bracket_key(parser, depth);
        if (!bracketed) return std::unexpected(std::move(bracketed.error()));
        key = std::move(*bracketed);
    } else if (kind == LuaTokenKind::Name && parser.peek(1) == LuaTokenKind::Equals) {
        key = LuaValue::string(parser.text());
        parser.advance();
        parser.advance();
    } else {
        key = LuaValue::integer(next_index++);
    }
    auto value = parse_value(parser, depth);
    if (!value) return std::unexpected(std::move(value.error()));
    parser.open_entries().push_back({std::move(key), std::move(*value)});
    return {};
}

// After the "{" of a table at `depth`, up to and including its "}".
std::expected<void, LuaParseError> parse_entries(LuaParser& parser, std::size_t depth) {
    if (!parser.peek()) return fail(parser, "unterminated table");
    std::int64_t next_index = 1;
    for (;;) {
        if (parser.peek() == LuaTokenKind::CloseBrace) {
            parser.advance();
            return {};
        }
        if (auto entry = parse_entry(parser, depth, next_index); !entry) return entry;
        const auto after = parser.peek();
        if (after == LuaTokenKind::CloseBrace) continue;
        if (after != LuaTokenKind::Separator) return fail(parser, "expected ',' or '}'");
        parser.advance();
        if (!parser.peek()) return fail(parser, "unterminated table");
    }
}

std::expected<LuaValue, LuaParseError> parse_table(LuaParser& parser, std::size_t depth) {
    parser.advance();
    std::vector<LuaEntry>& open = parser.open_entries();
    const std::size_t base = open.size();
    auto read = parse_entries(parser, depth);
    if (!read) {
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(base), open.end());
        return std::unexpected(std::move(read.error()));
    }
    LuaValue table = LuaValue::table(std::span<LuaEntry>(open).subspan(base));
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(base), open.end());
    return table;
}

std::expected<LuaValue, LuaParseError> parse_name_value(LuaParser& parser) {
    const std::string_view name = parser.text();
    LuaValue value;
    if (name == "true" || name == "false") {
        value = LuaValue::boolean(name == "true");
    } else if (name != "nil") {
        return fail(parser, fmt::format("'{}' is not a literal (code is not allowed)", name));
    }
    parser.advance();
    return value;
}

}  // namespace

LuaParser::LuaParser(LuaTokenList tokens, std::size_t depth_limit)
    : m_tokens(std::move(tokens)), m_depth_limit(depth_limit) {}

std::optional<LuaTokenKind> LuaParser::peek(std::size_t ahead) const {
    const std::size_t at = m_position + ahead;
    if (at >= m_tokens.size()) return std::nullopt;
    return m_tokens.kind(at);
}

void LuaParser::advance() {
    if (has_payload(m_tokens.kind(m_position))) ++m_payload;
    ++m_position;
}

std::size_t LuaParser::error_line() const {
    if (m_tokens.empty()) return 0;
    return m_tokens.line(m_position < m_tokens.size() ? m_position : m_tokens.size() - 1);
}

std::expected<void, LuaParseError> expect_token(LuaParser& parser, LuaTokenKind kind, std::string_view description) {
    if (parser.peek() != kind) return fail(parser, fmt::format("expected {}", description));
    parser.advance();
    return {};
}

std::expected<LuaValue, LuaParseError> parse_value(LuaParser& parser, std::size_t depth) {
    const auto kind = parser.peek();
    if (!kind) return fail(parser, "expected a value");
    LuaValue value;
    switch (*kind) {
    case LuaTokenKind::StringLit: value = LuaValue::string(parser.text()); break;
    case LuaTokenKind::IntegerLit: value = LuaValue::integer(parser.integer()); break;
    case LuaTokenKind::FloatLit: value = LuaValue::floating(parser.number()); break;
    case LuaTokenKind::Name: return parse_name_value(parser);
    case LuaTokenKind::OpenBrace:
        if (depth + 1 > parser.depth_limit()) return std::unexpected(LuaParseError::too_deep(parser.depth_limit()));
        return parse_table(parser, depth + 1);
    default: return fail(parser, "expected a value");
    }
    parser.advance();
    return value;
}

std::expected<std::vector<LuaAssignment>, LuaParseError> parse_assignments(LuaParser parser) {
    std::vector<LuaAssignment> assignments;
    while (const auto kind = parser.peek()) {
        if (*kind != LuaTokenKind::Name) return fail(parser, "expected a global variable name");
        std::string name(parser.text());
        parser.advance();
        if (auto equals = expect_token(parser, LuaTokenKind::Equals, "'=' after variable name"); !equals) {
            return std::unexpected(std::move(equals.error()));
        }
        auto value = parse_value(parser, 0);
        if (!value) return std::unexpected(std::move(value.error()));
        assignments.push_back({std::move(name), std::move(*value)});
    }
    return assignments;
}

}  // namespace brimvale::luatable
