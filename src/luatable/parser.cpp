/*
 * Runs the shared grammar over a token list and builds Lua values from it. Each free function
 * makes a short-lived sink and reader around the parser it is given; what has to last between
 * calls, the position and the entries of open tables, lives in the parser. A failure is left in
 * the reader's `error`, and the functions move it out into their result.
 */
#include "luatable/parser.h"

#include <span>
#include <string>

#include "luatable/grammar.h"

namespace brimvale::luatable {
namespace {

// Turns a float key into an integer key where integral_key finds one, as Lua itself treats 1.0 and
// 1 as the same key. Without this, such keys would keep a table from becoming a JSON array, since
// to_json.cpp accepts just integer kinds as indexes.
LuaValue normalize_key(LuaValue key) {
    if (key.kind() != LuaValue::Kind::Float) return key;
    const auto integer = detail::integral_key(key.as_float());
    return integer ? LuaValue::integer(*integer) : std::move(key);
}

// Builds Lua values: tables keep their entries exactly as written.
class LuaValueSink {
public:
    using Value = LuaValue;
    using Key = LuaValue;

    explicit LuaValueSink(std::vector<LuaEntry>& open_entries) : m_open(open_entries) {}

    std::vector<LuaAssignment> assignments;

    static Value nil() { return {}; }
    static Value boolean(bool value) { return LuaValue::boolean(value); }
    static Value integer(std::int64_t value) { return LuaValue::integer(value); }
    static Value floating(double value) { return LuaValue::floating(value); }
    static Value string(std::string_view text) { return LuaValue::string(text); }
    static Key name_key(std::string_view name) { return LuaValue::string(name); }
    static Key text_key(std::string_view text) { return LuaValue::string(text); }
    static Key integer_key(std::int64_t value) { return LuaValue::integer(value); }
    static Key value_key(LuaValue value) { return normalize_key(std::move(value)); }

    // Entries of the open tables stand on one list, innermost last; each table moves its own
    // out when it closes, so that its storage is allocated once at its final size.
    std::size_t open_table() const { return m_open.size(); }
    void add(Key key, Value value) { m_open.push_back(LuaEntry{std::move(key), std::move(value)}); }
    void add_indexed(std::int64_t index, Value value) { add(LuaValue::integer(index), std::move(value)); }
    // `mark` is what open_table returned when this table began. If the outer tables had 2 entries
    // then and this one added 3, the span covers those 3, and the list shrinks back to 2 so that
    // the outer table goes on where it stopped.
    Value close_table(std::size_t mark) {
        LuaValue table = LuaValue::table(std::span<LuaEntry>(m_open).subspan(mark));
        abandon_table(mark);
        return table;
    }
    void abandon_table(std::size_t mark) { m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(mark), m_open.end()); }
    void assign(std::string name, Value value) { assignments.push_back(LuaAssignment{std::move(name), std::move(value)}); }

private:
    // Refers to the parser's own list, so the parser must outlive the sink.
    std::vector<LuaEntry>& m_open;
};

using Reader = detail::Grammar<LuaParser, LuaValueSink>;

}  // namespace

LuaParser::LuaParser(LuaTokenList tokens, std::size_t depth_limit)
    : m_tokens(std::move(tokens)), m_depth_limit(depth_limit) {}

std::optional<LuaTokenKind> LuaParser::peek(std::size_t ahead) const {
    const std::size_t at = m_position + ahead;
    if (at >= m_tokens.size()) return std::nullopt;
    return m_tokens.kind(at);
}

// The payload index moves just for kinds that carry one. For "a = 5" it is 0 at the name, 1 at the
// equals sign and still 1 at the integer, whose value is payload 1.
void LuaParser::advance() {
    if (has_payload(m_tokens.kind(m_position))) ++m_payload;
    ++m_position;
}

std::size_t LuaParser::error_line() const {
    // Comes first because size() - 1 below would wrap around on an empty list.
    if (m_tokens.empty()) return 0;
    return m_tokens.line(m_position < m_tokens.size() ? m_position : m_tokens.size() - 1);
}

std::expected<void, LuaParseError> expect_token(LuaParser& parser, LuaTokenKind kind, std::string_view description) {
    LuaValueSink sink(parser.open_entries());
    Reader reader(parser, sink);
    if (!reader.expect(kind, description)) return std::unexpected(std::move(*reader.error));
    return {};
}

std::expected<LuaValue, LuaParseError> parse_value(LuaParser& parser, std::size_t depth) {
    LuaValueSink sink(parser.open_entries());
    Reader reader(parser, sink);
    LuaValue value;
    if (!reader.value(depth, value)) return std::unexpected(std::move(*reader.error));
    return value;
}

// The parser is taken by value, so the sink's reference to its entry list stays good until the
// return.
std::expected<std::vector<LuaAssignment>, LuaParseError> parse_assignments(LuaParser parser) {
    LuaValueSink sink(parser.open_entries());
    Reader reader(parser, sink);
    if (!reader.assignments()) return std::unexpected(std::move(*reader.error));
    // The explicit move is needed: a member of a local is not moved implicitly on return.
    return std::move(sink.assignments);
}

}  // namespace brimvale::luatable
