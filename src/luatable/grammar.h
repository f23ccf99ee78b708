#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "luatable/error.h"
#include "luatable/lexer/token.h"

namespace brimvale::luatable::detail {

/// The integer that a bracketed float key stands for: an integral value below 9e15 in
/// magnitude (not 2 to the power 53), as the game reads "[2.0] = x"; a negative zero gives
/// 0. None for any other float.
inline std::optional<std::int64_t> integral_key(double f) {
    if (std::trunc(f) != f || std::fabs(f) >= 9e15) return std::nullopt;
    return static_cast<std::int64_t>(f);
}

/// The recursive descent over Lua data, shared by the readers that build Lua values and
/// the one that builds JSON values straight away.
///
/// A Source hands out tokens: peek(ahead) (a kind, or none past the end), advance(), the
/// payload of the token at the position (text(), integer(), number()), error_line() and
/// depth_limit().
///
/// A Sink builds what was read: its Value and Key types; nil(), boolean(), integer(),
/// floating() and string() values; keys by name (name_key), from
/// a bracketed text or integer (text_key, integer_key) and from any bracketed value
/// (value_key, which also turns integral float keys into integer ones); open_table() giving
/// a mark, add(key, value) to the innermost open table and add_indexed(index, value) for a
/// positional value (the commonest entry), close_table(mark) giving its value,
/// abandon_table(mark) after an error; assign(name, value) for each global.
///
/// A sink may also follow where each value goes (FollowsPaths): enter_global(name) before a
/// global's value, enter_key(depth, key) and enter_index(depth, index) before the value of an
/// entry of a table at `depth` (a global's own table is at depth 1), and
/// enter_bracketed_key(depth) before a value read as such an entry's key.
///
/// Steps return false after an error, which is kept in `error`: a status object returned
/// per value would cost more than most values take to read.
template <typename Sink>
concept FollowsPaths = requires(Sink& sink, std::size_t depth, const typename Sink::Key& key) {
    sink.enter_global(std::string_view{});
    sink.enter_key(depth, key);
    sink.enter_index(depth, std::int64_t{});
    sink.enter_bracketed_key(depth);
};

template <typename Source, typename Sink>
class Grammar {
public:
    using Value = typename Sink::Value;
    using Key = typename Sink::Key;

    Grammar(Source& source, Sink& sink) : m_source(source), m_sink(sink) {}

    std::optional<LuaParseError> error;

    // Errors come once per text at most: they stay out of line, so that the reading steps
    // keep small frames.
    [[gnu::cold, gnu::noinline]] bool fail(std::string_view message) {
        error = LuaParseError::at_line(m_source.error_line(), std::string(message));
        return false;
    }
    [[gnu::cold, gnu::noinline]] bool fail_expected(std::string_view description) {
        return fail(fmt::format("expected {}", description));
    }

    bool expect(LuaTokenKind kind, std::string_view description) {
        if (m_source.peek() != kind) [[unlikely]] return fail_expected(description);
        m_source.advance();
        return true;
    }

    /// Global assignments up to the end of the tokens, each handed to the sink.
    bool assignments() {
        while (const auto kind = m_source.peek()) {
            if (*kind != LuaTokenKind::Name) return fail("expected a global variable name");
            std::string name(m_source.text());
            m_source.advance();
            if constexpr (FollowsPaths<Sink>) m_sink.enter_global(name);
            Value value;
            if (!expect(LuaTokenKind::Equals, "'=' after variable name") || !this->value(0, value)) return false;
            m_sink.assign(std::move(name), std::move(value));
        }
        return true;
    }

    bool value(std::size_t depth, Value& out) {
        const auto kind = m_source.peek();
        if (!kind) return fail("expected a value");
        if (literal(*kind, out)) return true;
        switch (*kind) {
        case LuaTokenKind::Name: return name_value(out);
        case LuaTokenKind::OpenBrace:
            if (depth + 1 > m_source.depth_limit()) [[unlikely]] return fail_too_deep();
            return table(depth + 1, out);
        default: return fail("expected a value");
        }
    }

private:
    Source& m_source;
    Sink& m_sink;

    [[gnu::cold, gnu::noinline]] bool fail_too_deep() {
        error = LuaParseError::too_deep(m_source.depth_limit());
        return false;
    }
    [[gnu::cold, gnu::noinline]] bool fail_not_literal(std::string_view name) {
        return fail(fmt::format("'{}' is not a literal (code is not allowed)", name));
    }

    // Reads a text or number token into `out`, stepping over it; false for other tokens.
    bool literal(LuaTokenKind kind, Value& out) {
        switch (kind) {
        case LuaTokenKind::StringLit: out = m_sink.string(m_source.text()); break;
        case LuaTokenKind::IntegerLit: out = m_sink.integer(m_source.integer()); break;
        case LuaTokenKind::FloatLit: out = m_sink.floating(m_source.number()); break;
        default: return false;
        }
        m_source.advance();
        return true;
    }

    bool name_value(Value& out) {
        const std::string_view name = m_source.text();
        if (name == "true" || name == "false") {
            out = m_sink.boolean(name == "true");
        } else if (name == "nil") {
            out = m_sink.nil();
        } else {
            return fail_not_literal(name);
        }
        m_source.advance();
        return true;
    }

    // At the "{" of a table at `depth`, up to and including its "}".
    bool table(std::size_t depth, Value& out) {
        m_source.advance();
        const std::size_t mark = m_sink.open_table();
        if (!entries(depth)) {
            m_sink.abandon_table(mark);
            return false;
        }
        out = m_sink.close_table(mark);
        return true;
    }

    bool entries(std::size_t depth) {
        if (!m_source.peek()) return fail("unterminated table");
        std::int64_t next_index = 1;
        for (;;) {
            if (m_source.peek() == LuaTokenKind::CloseBrace) {
                m_source.advance();
                return true;
            }
            Value literal;
            if (this->literal(*m_source.peek(), literal)) {
                // The commonest entry, a positional literal, without the general steps.
                if constexpr (FollowsPaths<Sink>) m_sink.enter_index(depth, next_index);
                m_sink.add_indexed(next_index++, std::move(literal));
            } else if (!entry(depth, next_index)) {
                return false;
            }
            const auto after = m_source.peek();
            if (after == LuaTokenKind::CloseBrace) continue;
            if (after != LuaTokenKind::Separator) return fail("expected ',' or '}'");
            m_source.advance();
            if (!m_source.peek()) return fail("unterminated table");
        }
    }

    // Reads one entry of a table at `depth` into the innermost open table.
    bool entry(std::size_t depth, std::int64_t& next_index) {
        const LuaTokenKind kind = *m_source.peek();
        if (kind == LuaTokenKind::TextKey || kind == LuaTokenKind::IntegerKey) {
            Key key = kind == LuaTokenKind::TextKey ? m_sink.text_key(m_source.text()) : m_sink.integer_key(m_source.integer());
            m_source.advance();
            return keyed_value(depth, std::move(key));
        }
        const bool named = kind == LuaTokenKind::Name && m_source.peek(1) == LuaTokenKind::Equals;
        if (kind != LuaTokenKind::OpenBracket && !named) {
            if constexpr (FollowsPaths<Sink>) m_sink.enter_index(depth, next_index);
            Value value;
            if (!this->value(depth, value)) return false;
            m_sink.add_indexed(next_index++, std::move(value));
            return true;
        }
        Key key;
        if (kind == LuaTokenKind::OpenBracket) {
            m_source.advance();
            if (!bracketed_key(depth, key)) return false;
        } else {
            key = m_sink.name_key(m_source.text());
            m_source.advance();
            m_source.advance();
        }
        return keyed_value(depth, std::move(key));
    }

    // After the key of an entry of a table at `depth` and its "=": the value.
    bool keyed_value(std::size_t depth, Key key) {
        if constexpr (FollowsPaths<Sink>) m_sink.enter_key(depth, key);
        Value value;
        if (!this->value(depth, value)) return false;
        m_sink.add(std::move(key), std::move(value));
        return true;
    }

    // After "[": the key, "]" and "=". Texts and integers, the usual keys, go to the sink
    // as they are; any other value is read whole first.
    bool bracketed_key(std::size_t depth, Key& key) {
        const auto kind = m_source.peek();
        if (kind == LuaTokenKind::StringLit) {
            key = m_sink.text_key(m_source.text());
            m_source.advance();
        } else if (kind == LuaTokenKind::IntegerLit) {
            key = m_sink.integer_key(m_source.integer());
            m_source.advance();
        } else {
            if constexpr (FollowsPaths<Sink>) m_sink.enter_bracketed_key(depth);
            Value value;
            if (!this->value(depth, value)) return false;
            key = m_sink.value_key(std::move(value));
        }
        return expect(LuaTokenKind::CloseBracket, "']'") && expect(LuaTokenKind::Equals, "'='");
    }
};

}  // namespace brimvale::luatable::detail
