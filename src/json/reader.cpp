#include "json/reader.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "json/decimal.h"

namespace brimvale::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes a string scan can take as they are: printable ASCII other than '"' and '\'.
constexpr auto k_plain = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

Reader::Reader(std::string_view text, ParseOptions options)
    : m_begin(text.data()), m_cur(text.data()), m_end(text.data() + text.size()), m_max_depth(options.max_depth) {}

ParseError Reader::error_at(std::size_t offset, std::string message) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (m_begin[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return ParseError{std::move(message), line, offset - line_start + 1};
}

void Reader::skip_whitespace() {
    while (m_cur != m_end && is_whitespace(*m_cur)) ++m_cur;
}

std::expected<void, ParseError> Reader::enter() {
    if (m_depth >= m_max_depth) return std::unexpected(error("recursion limit exceeded"));
    ++m_depth;
    ++m_cur;
    return {};
}

std::expected<Reader::Next, ParseError> Reader::peek() {
    skip_whitespace();
    if (m_cur == m_end) return std::unexpected(error("EOF while parsing a value"));
    switch (*m_cur) {
    case 'n': return Next::Null;
    case 't':
    case 'f': return Next::Bool;
    case '"': return Next::String;
    case '[': return Next::Array;
    case '{': return Next::Object;
    default:
        if (*m_cur == '-' || is_digit(*m_cur)) return Next::Number;
        return std::unexpected(error("expected value"));
    }
}

std::expected<void, ParseError> Reader::read_literal(std::string_view word) {
    for (char c : word) {
        if (m_cur == m_end) return std::unexpected(error("EOF while parsing a value"));
        if (*m_cur != c) return std::unexpected(error("expected ident"));
        ++m_cur;
    }
    return {};
}

std::expected<Value, ParseError> Reader::read_value() {
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    switch (*next) {
    case Next::Null:
        if (auto ok = read_literal("null"); !ok) return std::unexpected(std::move(ok.error()));
        return Value{};
    case Next::Bool: {
        const bool b = *m_cur == 't';
        if (auto ok = read_literal(b ? "true" : "false"); !ok) return std::unexpected(std::move(ok.error()));
        return Value{b};
    }
    case Next::Number: return read_number();
    case Next::String: {
        std::string s;
        if (auto ok = read_string_into(s); !ok) return std::unexpected(std::move(ok.error()));
        return Value{std::move(s)};
    }
    case Next::Array: return read_array();
    case Next::Object: return read_object();
    }
    return Value{};
}

std::expected<Value, ParseError> Reader::read_array() {
    if (auto ok = enter(); !ok) return std::unexpected(std::move(ok.error()));
    Array items;
    skip_whitespace();
    if (m_cur != m_end && *m_cur == ']') {
        ++m_cur;
        --m_depth;
        return Value{std::move(items)};
    }
    for (;;) {
        auto item = read_value();
        if (!item) return item;
        items.push_back(std::move(*item));
        skip_whitespace();
        if (m_cur == m_end) return std::unexpected(error("EOF while parsing a list"));
        if (*m_cur == ']') break;
        if (*m_cur != ',') return std::unexpected(error("expected `,` or `]`"));
        ++m_cur;
        skip_whitespace();
        if (m_cur != m_end && *m_cur == ']') return std::unexpected(error("trailing comma"));
    }
    ++m_cur;
    --m_depth;
    return Value{std::move(items)};
}

std::expected<Value, ParseError> Reader::read_object() {
    if (auto ok = enter(); !ok) return std::unexpected(std::move(ok.error()));
    Object members;
    skip_whitespace();
    if (m_cur != m_end && *m_cur == '}') {
        ++m_cur;
        --m_depth;
        return Value{std::move(members)};
    }
    for (;;) {
        if (m_cur == m_end) return std::unexpected(error("EOF while parsing an object"));
        if (*m_cur != '"') return std::unexpected(error("key must be a string"));
        m_scratch.clear();
        if (auto ok = read_string_into(m_scratch); !ok) return std::unexpected(std::move(ok.error()));
        skip_whitespace();
        if (m_cur == m_end) return std::unexpected(error("EOF while parsing an object"));
        if (*m_cur != ':') return std::unexpected(error("expected `:`"));
        ++m_cur;
        // Written objects come sorted, so the hint at the end makes the insert constant-time.
        auto it = members.end();
        if (!members.empty() && std::prev(it)->first >= m_scratch) it = members.lower_bound(m_scratch);
        if (it != members.end() && it->first == m_scratch) {
            auto value = read_value();  // of two duplicate keys the later wins
            if (!value) return value;
            it->second = std::move(*value);
        } else {
            it = members.emplace_hint(it, m_scratch, Value{});
            auto value = read_value();
            if (!value) return value;
            it->second = std::move(*value);
        }
        skip_whitespace();
        if (m_cur == m_end) return std::unexpected(error("EOF while parsing an object"));
        if (*m_cur == '}') break;
        if (*m_cur != ',') return std::unexpected(error("expected `,` or `}`"));
        ++m_cur;
        skip_whitespace();
        if (m_cur != m_end && *m_cur == '}') return std::unexpected(error("trailing comma"));
    }
    ++m_cur;
    --m_depth;
    return Value{std::move(members)};
}

std::expected<Value, ParseError> Reader::read_number() {
    const char* start = m_cur;
    const bool negative = *m_cur == '-';
    if (negative) ++m_cur;
    if (m_cur == m_end) return std::unexpected(error("EOF while parsing a value"));
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*m_cur == '0') {
        ++m_cur;
        if (m_cur != m_end && is_digit(*m_cur)) return std::unexpected(error("invalid number"));
    } else if (is_digit(*m_cur)) {
        for (; m_cur != m_end && is_digit(*m_cur); ++m_cur) {
            const auto digit = static_cast<std::uint64_t>(*m_cur - '0');
            if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
        }
    } else {
        return std::unexpected(error("invalid number"));
    }
    bool is_float = false;
    if (m_cur != m_end && *m_cur == '.') {
        ++m_cur;
        if (m_cur == m_end || !is_digit(*m_cur)) return std::unexpected(error("invalid number"));
        while (m_cur != m_end && is_digit(*m_cur)) ++m_cur;
        is_float = true;
    }
    if (m_cur != m_end && (*m_cur == 'e' || *m_cur == 'E')) {
        ++m_cur;
        if (m_cur != m_end && (*m_cur == '+' || *m_cur == '-')) ++m_cur;
        if (m_cur == m_end || !is_digit(*m_cur)) return std::unexpected(error("invalid number"));
        while (m_cur != m_end && is_digit(*m_cur)) ++m_cur;
        is_float = true;
    }
    if (!is_float && !overflow) {
        if (!negative) return Value{magnitude};
        if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            return Value{static_cast<std::int64_t>(0 - magnitude)};
        }
    }
    // Integers beyond both 64-bit ranges are kept as the nearest float.
    const double x = decimal_to_double(std::string_view(start, static_cast<std::size_t>(m_cur - start)));
    if (x - x != 0) return std::unexpected(error_at(static_cast<std::size_t>(start - m_begin), "number out of range"));
    return Value{x};
}

std::expected<void, ParseError> Reader::read_string_into(std::string& out) {
    ++m_cur;  // opening quote
    for (;;) {
        const char* run = m_cur;
        while (m_cur != m_end && k_plain[static_cast<unsigned char>(*m_cur)]) ++m_cur;
        out.append(run, m_cur);
        if (m_cur == m_end) return std::unexpected(error("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(*m_cur);
        if (c == '"') {
            ++m_cur;
            return {};
        }
        if (c == '\\') {
            if (auto ok = read_escape(out); !ok) return ok;
        } else if (c < 0x20) {
            return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        } else if (auto ok = read_utf8(out); !ok) {
            return ok;
        }
    }
}

std::expected<void, ParseError> Reader::read_utf8(std::string& out) {
    const auto at = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(m_cur[i]); };
    const auto b0 = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return std::unexpected(error("invalid unicode code point"));
    }
    if (static_cast<std::size_t>(m_end - m_cur) < length) {
        return std::unexpected(error("invalid unicode code point"));
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = at(static_cast<std::ptrdiff_t>(i));
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return std::unexpected(error("invalid unicode code point"));
    }
    out.append(m_cur, length);
    m_cur += length;
    return {};
}

std::expected<void, ParseError> Reader::read_escape(std::string& out) {
    ++m_cur;  // backslash
    if (m_cur == m_end) return std::unexpected(error("EOF while parsing a string"));
    const char c = *m_cur++;
    switch (c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error_at(position() - 1, "invalid escape"));
    }
    const auto read_hex4 = [&]() -> std::expected<char32_t, ParseError> {
        if (m_end - m_cur < 4) return std::unexpected(error_at(static_cast<std::size_t>(m_end - m_begin), "EOF while parsing a string"));
        char32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(*m_cur);
            if (d < 0) return std::unexpected(error("invalid escape"));
            cp = cp * 16 + static_cast<char32_t>(d);
            ++m_cur;
        }
        return cp;
    };
    auto cp = read_hex4();
    if (!cp) return std::unexpected(std::move(cp.error()));
    if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::unexpected(error("lone trailing surrogate in hex escape"));
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
        if (m_end - m_cur < 2 || m_cur[0] != '\\' || m_cur[1] != 'u') {
            return std::unexpected(error("lone leading surrogate in hex escape"));
        }
        m_cur += 2;
        auto low = read_hex4();
        if (!low) return std::unexpected(std::move(low.error()));
        if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_code_point(out, *cp);
    return {};
}

std::expected<void, ParseError> Reader::skip_value() {
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    switch (*next) {
    case Next::Null: return read_literal("null");
    case Next::Bool: return read_literal(*m_cur == 't' ? "true" : "false");
    case Next::Number: {
        auto n = read_number();
        if (!n) return std::unexpected(std::move(n.error()));
        return {};
    }
    case Next::String: m_scratch.clear(); return read_string_into(m_scratch);
    case Next::Array: {
        if (auto ok = begin_array(); !ok) return ok;
        for (;;) {
            auto more = next_item();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) return {};
            if (auto ok = skip_value(); !ok) return ok;
        }
    }
    case Next::Object: {
        if (auto ok = begin_object(); !ok) return ok;
        std::string key;
        for (;;) {
            auto more = next_key(key);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) return {};
            if (auto ok = skip_value(); !ok) return ok;
        }
    }
    }
    return {};
}

std::expected<void, ParseError> Reader::begin_object() {
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next != Next::Object) return std::unexpected(error("expected `{`"));
    if (auto ok = enter(); !ok) return ok;
    m_first.push_back(1);
    return {};
}

std::expected<bool, ParseError> Reader::next_key(std::string& key) {
    skip_whitespace();
    if (m_cur == m_end) return std::unexpected(error("EOF while parsing an object"));
    const bool first = m_first.back() != 0;
    if (*m_cur == '}') {
        ++m_cur;
        --m_depth;
        m_first.pop_back();
        return false;
    }
    if (!first) {
        if (*m_cur != ',') return std::unexpected(error("expected `,` or `}`"));
        ++m_cur;
        skip_whitespace();
        if (m_cur == m_end) return std::unexpected(error("EOF while parsing an object"));
        if (*m_cur == '}') return std::unexpected(error("trailing comma"));
    }
    m_first.back() = 0;
    if (*m_cur != '"') return std::unexpected(error("key must be a string"));
    key.clear();
    if (auto ok = read_string_into(key); !ok) return std::unexpected(std::move(ok.error()));
    skip_whitespace();
    if (m_cur == m_end) return std::unexpected(error("EOF while parsing an object"));
    if (*m_cur != ':') return std::unexpected(error("expected `:`"));
    ++m_cur;
    return true;
}

std::expected<void, ParseError> Reader::begin_array() {
    auto next = peek();
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next != Next::Array) return std::unexpected(error("expected `[`"));
    if (auto ok = enter(); !ok) return ok;
    m_first.push_back(1);
    return {};
}

std::expected<bool, ParseError> Reader::next_item() {
    skip_whitespace();
    if (m_cur == m_end) return std::unexpected(error("EOF while parsing a list"));
    const bool first = m_first.back() != 0;
    if (*m_cur == ']') {
        ++m_cur;
        --m_depth;
        m_first.pop_back();
        return false;
    }
    if (!first) {
        if (*m_cur != ',') return std::unexpected(error("expected `,` or `]`"));
        ++m_cur;
        skip_whitespace();
        if (m_cur != m_end && *m_cur == ']') return std::unexpected(error("trailing comma"));
    }
    m_first.back() = 0;
    return true;
}

std::expected<void, ParseError> Reader::finish() {
    skip_whitespace();
    if (m_cur != m_end) return std::unexpected(error("trailing characters"));
    return {};
}

}  // namespace brimvale::json
