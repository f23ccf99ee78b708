#include "luatable/parser.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

namespace brimvale::luatable {
namespace {

// Integral float keys below 9e15 in magnitude count as integer keys, as in the game's
// own reading of "[2.0] = x".
constexpr double k_integral_key_limit = 9e15;

LuaValue normalize_key(LuaValue key) {
    if (key.kind() != LuaValue::Kind::Float) return key;
    const double f = key.as_float();
    if (std::trunc(f) != f || std::fabs(f) >= k_integral_key_limit) return key;
    return LuaValue::integer(static_cast<std::int64_t>(f));
}

// The recursive descent. Steps return false after an error, which is kept in `error`:
// a status object returned per value would cost more than most values take to read.
class Reader {
public:
    explicit Reader(LuaParser& parser) : m_parser(parser) {}

    std::optional<LuaParseError> error;

    bool fail(std::string message) {
        error = LuaParseError::at_line(m_parser.error_line(), std::move(message));
        return false;
    }

    bool expect(LuaTokenKind kind, std::string_view description) {
        if (m_parser.peek() != kind) return fail(fmt::format("expected {}", description));
        m_parser.advance();
        return true;
    }

    bool value(std::size_t depth, LuaValue& out) {
        const auto kind = m_parser.peek();
        if (!kind) return fail("expected a value");
        switch (*kind) {
        case LuaTokenKind::StringLit: out = LuaValue::string(m_parser.text()); break;
        case LuaTokenKind::IntegerLit: out = LuaValue::integer(m_parser.integer()); break;
        case LuaTokenKind::FloatLit: out = LuaValue::floating(m_parser.number()); break;
        case LuaTokenKind::Name: return name_value(out);
        case LuaTokenKind::OpenBrace:
            if (depth + 1 > m_parser.depth_limit()) {
                error = LuaParseError::too_deep(m_parser.depth_limit());
                return false;
            }
            return table(depth + 1, out);
        default: return fail("expected a value");
        }
        m_parser.advance();
        return true;
    }

private:
    LuaParser& m_parser;

    bool name_value(LuaValue& out) {
        const std::string_view name = m_parser.text();
        if (name == "true" || name == "false") {
            out = LuaValue::boolean(name == "true");
        } else if (name != "nil") {
            return fail(fmt::format("'{}' is not a literal (code is not allowed)", name));
        }
        m_parser.advance();
        return true;
    }

    // At the "{" of a table at `depth`, up to and including its "}".
    bool table(std::size_t depth, LuaValue& out) {
        m_parser.advance();
        std::vector<LuaEntry>& open = m_parser.open_entries();
        const std::size_t base = open.size();
        const bool read = entries(depth);
        if (read) out = LuaValue::table(std::span<LuaEntry>(open).subspan(base));
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(base), open.end());
        return read;
    }

    bool entries(std::size_t depth) {
        if (!m_parser.peek()) return fail("unterminated table");
        std::int64_t next_index = 1;
        for (;;) {
            if (m_parser.peek() == LuaTokenKind::CloseBrace) {
                m_parser.advance();
                return true;
            }
            if (!entry(depth, next_index)) return false;
            const auto after = m_parser.peek();
            if (after == LuaTokenKind::CloseBrace) continue;
            if (after != LuaTokenKind::Separator) return fail("expected ',' or '}'");
            m_parser.advance();
            if (!m_parser.peek()) return fail("unterminated table");
        }
    }

    // Reads one entry of a table at `depth` onto the parser's open entries.
    bool entry(std::size_t depth, std::int64_t& next_index) {
        LuaEntry entry;
        const LuaTokenKind kind = *m_parser.peek();
        if (kind == LuaTokenKind::OpenBracket) {
            m_parser.advance();
            if (!value(depth, entry.key)) return false;
            if (!expect(LuaTokenKind::CloseBracket, "']'") || !expect(LuaTokenKind::Equals, "'='")) return false;
            entry.key = normalize_key(std::move(entry.key));
        } else if (kind == LuaTokenKind::Name && m_parser.peek(1) == LuaTokenKind::Equals) {
            entry.key = LuaValue::string(m_parser.text());
            m_parser.advance();
            m_parser.advance();
        } else {
            entry.key = LuaValue::integer(next_index++);
        }
        if (!value(depth, entry.value)) return false;
        m_parser.open_entries().push_back(std::move(entry));
        return true;
    }
};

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
    Reader reader(parser);
    if (!reader.expect(kind, description)) return std::unexpected(std::move(*reader.error));
    return {};
}

std::expected<LuaValue, LuaParseError> parse_value(LuaParser& parser, std::size_t depth) {
    Reader reader(parser);
    LuaValue value;
    if (!reader.value(depth, value)) return std::unexpected(std::move(*reader.error));
    return value;
}

std::expected<std::vector<LuaAssignment>, LuaParseError> parse_assignments(LuaParser parser) {
    Reader reader(parser);
    std::vector<LuaAssignment> assignments;
    while (const auto kind = parser.peek()) {
        if (*kind != LuaTokenKind::Name) {
            reader.fail("expected a global variable name");
            return std::unexpected(std::move(*reader.error));
        }
        LuaAssignment assignment{std::string(parser.text()), {}};
        parser.advance();
        if (!reader.expect(LuaTokenKind::Equals, "'=' after variable name") || !reader.value(0, assignment.value)) {
            return std::unexpected(std::move(*reader.error));
        }
        assignments.push_back(std::move(assignment));
    }
    return assignments;
}

}  // namespace brimvale::luatable
