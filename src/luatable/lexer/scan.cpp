#include "luatable/lexer/scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/number.h"
#include "luatable/lexer/lossy_utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brimvale::luatable {
namespace {

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool is_name_char(unsigned char c) { return is_name_start(c) || is_digit(c); }

int hex_digit(unsigned char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_ascii(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080u) return false;
    }
    for (; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

// A byte that would make a number's run go on past plain decimal digits.
bool continues_number(int c) { return is_digit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X'; }

// Exact powers of ten as doubles, for fractions of up to 15 digits.
constexpr double k_powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Eight bytes as one word, the first in the lowest byte whatever the machine's order.
std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
}

constexpr std::uint64_t k_low_bits = 0x7F7F7F7F7F7F7F7Fu;

// The high bit of each byte of `word` that is `byte`, and no other bit.
std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (0x0101010101010101u * byte);
    return ~(((x & k_low_bits) + k_low_bits) | x | k_low_bits);
}

// The index of the first byte marked in a nonzero mask of high bits (or of nonzero bytes).
std::size_t first_marked_byte(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

// Reads an all-digit run as a signed 64-bit integer; no value when it does not fit.
std::optional<std::int64_t> read_decimal_integer(std::string_view run) {
    const bool negative = !run.empty() && run.front() == '-';
    if (negative) run.remove_prefix(1);
    if (run.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + 1;
    for (const char c : run) {
        if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    if (magnitude == limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// How much of a text that comes piece by piece is read at each refill of its window, at least.
constexpr std::size_t k_piece = 64 * 1024;

}  // namespace

namespace {

ScanMemory emptied(ScanMemory memory) {
    memory.window.clear();
    memory.retired.clear();
    for (std::string& decoded : memory.decoded) decoded.clear();
    memory.scratch.clear();
    return memory;
}

}  // namespace

LuaScanner::LuaScanner(std::string_view text, ScanMemory memory) : m_text(text), m_memory(emptied(std::move(memory))) {
    if (m_text.starts_with(k_byte_order_mark)) m_pos = 3;
}

LuaScanner::LuaScanner(TextReader read, ScanMemory memory)
    : m_memory(emptied(std::move(memory))), m_read(std::move(read)), m_more(true), m_at_start(true), m_read_size(k_piece) {}

ScanMemory LuaScanner::release_memory() {
    m_text = {};
    return emptied(std::move(m_memory));
}

void LuaScanner::refill() {
    const std::string_view rest = m_text.substr(m_pos);
    std::string& window = m_memory.window;
    std::size_t wanted = 0;
    if (m_tokens_since_refill > 0) {
        // The token read last may view the window: the rest moves to the other buffer, and
        // the window stays aside until the next refill.
        // Each buffer keeps its room while half a piece of it is left past the rest, so that
        // a long text is read through the same two buffers instead of ever fresh memory.
        m_memory.retired.assign(rest);
        std::swap(window, m_memory.retired);
        if (window.capacity() < window.size() + k_piece / 2) wanted = window.size() + k_piece;
    } else {
        // No token read since the last refill views the window. A token still open after a
        // refill grows the window to twice its size, so that it is scanned again from its
        // start only as often as its length doubles.
        window.erase(0, m_pos);
        wanted = std::max(window.size() + k_piece, 2 * window.size());
    }
    // The whole room the buffer has is read into, so that none of it is held unused.
    window.reserve(wanted);
    m_read_size = window.capacity() - window.size();
    const std::size_t kept = m_memory.window.size();
    std::size_t got = 0;
    bool ended = false;
    // Reads are repeated until the piece is full, however little each one hands over.
    m_memory.window.resize_and_overwrite(kept + m_read_size, [&](char* data, std::size_t) {
        while (got < m_read_size) {
            const std::size_t n = m_read(std::span<char>(data + kept + got, m_read_size - got));
            if (n == 0) {
                ended = true;
                break;
            }
            got += n;
        }
        return kept + got;
    });
    m_more = !ended;
    m_text = m_memory.window;
    m_pos = 0;
    m_tokens_since_refill = 0;
}

std::size_t LuaScanner::fill(std::span<ScannedToken> out) {
    if (m_error) return 0;
    if (m_at_start) {
        while (m_more && m_text.size() < k_byte_order_mark.size()) refill();
        if (m_text.starts_with(k_byte_order_mark)) m_pos = 3;
        m_at_start = false;
    }
    m_fill ^= 1;
    std::string& decoded = m_memory.decoded[m_fill];
    decoded.clear();
    std::size_t count = 0;
    bool decoding = false;
    bool retired = false;
    while (count < out.size()) {
        ScannedToken& token = out[count];
        token.decoded = false;
        if (!m_more) {
            if (!scan(token)) break;
        } else {
            const std::size_t pos = m_pos;
            const std::size_t line = m_line;
            const std::size_t decoded_size = decoded.size();
            const bool scanned = scan(token);
            // A token that reaches the window's end may go on past it, and an error or the end
            // met there may be none with the rest of the text: then the token is read again.
            if (scanned && m_pos < m_text.size()) {
                ++m_tokens_since_refill;
            } else {
                m_pos = pos;
                m_line = line;
                decoded.resize(decoded_size);
                m_error.reset();
                // A refill sets aside the window that tokens handed out since the last one
                // may view, and drops the one set aside before: once in a fill, since the
                // tokens of the fill before may still be in use.
                if (m_tokens_since_refill > 0) {
                    if (retired) break;
                    retired = true;
                }
                refill();
                continue;
            }
        }
        decoding |= token.decoded;
        ++count;
    }
    // Decoded texts were placed while their storage could still move.
    if (decoding) {
        for (ScannedToken& token : out.first(count)) {
            if (!token.decoded) continue;
            token.text = std::string_view(decoded).substr(static_cast<std::size_t>(token.integer), token.text.size());
        }
    }
    return count;
}

bool LuaScanner::fail(std::string_view message) {
    m_error = LuaParseError::at_line(m_line, std::string(message));
    return false;
}

// The byte `ahead` bytes past the position, or -1 past the end.
int LuaScanner::peek(std::size_t ahead) const {
    const std::size_t at = m_pos + ahead;
    return at < m_text.size() ? static_cast<unsigned char>(m_text[at]) : -1;
}

void LuaScanner::count_lines(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == '\n') ++m_line;
    }
}

// Blanks between tokens: indentation runs are the commonest bytes of the game's layout, and a
// run of one blank byte is stepped over eight bytes at a time.
void LuaScanner::skip_blanks() {
    const char* const data = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t p = m_pos;
    std::size_t line = m_line;
    while (p < size) {
        const auto c = static_cast<unsigned char>(data[p]);
        if (c == '\n') {
            ++line;
            ++p;
            continue;
        }
        if (c != '\t' && c != ' ' && c != '\r') break;
        if (p + 8 > size) {
            ++p;
            continue;
        }
        const std::uint64_t other = load_word(data + p) ^ (0x0101010101010101u * c);  // nonzero bytes differ from c
        p += other == 0 ? 8 : first_marked_byte(other);
    }
    m_pos = p;
    m_line = line;
}

namespace {

// What the byte that begins a token (or blanks) makes of it.
enum class TokenLead : std::uint8_t { Other, Blank, Quote, Single, Bracket, Minus, Number, Name };

struct TokenLeadTable {
    TokenLead lead[256] = {};
    LuaTokenKind single[256] = {};  // the kind of a one-byte token
};

constexpr TokenLeadTable make_token_lead_table() {
    TokenLeadTable table;
    for (const unsigned char c : {'\n', '\t', '\r', ' '}) table.lead[c] = TokenLead::Blank;
    table.lead['"'] = table.lead['\''] = TokenLead::Quote;
    const std::pair<unsigned char, LuaTokenKind> singles[] = {
        {',', LuaTokenKind::Separator}, {';', LuaTokenKind::Separator},  {'=', LuaTokenKind::Equals},
        {'{', LuaTokenKind::OpenBrace}, {'}', LuaTokenKind::CloseBrace}, {']', LuaTokenKind::CloseBracket}};
    for (const auto& [c, kind] : singles) {
        table.lead[c] = TokenLead::Single;
        table.single[c] = kind;
    }
    table.lead['['] = TokenLead::Bracket;
    table.lead['-'] = TokenLead::Minus;
    table.lead['.'] = TokenLead::Number;
    for (unsigned c = 0; c < 256; ++c) {
        if (is_digit(static_cast<unsigned char>(c))) table.lead[c] = TokenLead::Number;
        if (is_name_start(static_cast<unsigned char>(c))) table.lead[c] = TokenLead::Name;
    }
    return table;
}

constexpr TokenLeadTable k_token_leads = make_token_lead_table();

}  // namespace

bool LuaScanner::scan(ScannedToken& out) {
    while (m_pos < m_text.size()) {
        const auto c = static_cast<unsigned char>(m_text[m_pos]);
        switch (k_token_leads.lead[c]) {
        case TokenLead::Single:
            out.kind = k_token_leads.single[c];
            out.line = m_line;
            ++m_pos;
            // The game writes an entry a line: the line feed after a separator or a brace is
            // stepped over with it.
            if (m_pos < m_text.size() && m_text[m_pos] == '\n') {
                ++m_pos;
                ++m_line;
            }
            return true;
        case TokenLead::Number: return scan_plain_decimal(out) || scan_other_number(out);
        case TokenLead::Blank: skip_blanks(); continue;
        case TokenLead::Quote: return scan_quoted(out);
        case TokenLead::Name: scan_name(out); return true;
        case TokenLead::Bracket:
            if (peek(1) == '[' || peek(1) == '=') return scan_long_bracket(Content::Keep, out);
            if (m_join_keys && scan_joined_key(out)) return true;
            out.kind = LuaTokenKind::OpenBracket;
            out.line = m_line;
            ++m_pos;
            return true;
        case TokenLead::Minus:
            if (peek(1) != '-') return scan_plain_decimal(out) || scan_other_number(out);
            if (!skip_comment()) return false;
            continue;
        case TokenLead::Other: break;
        }
        return fail("unexpected character (only data is allowed)");
    }
    return false;
}

// At a "[" followed by "[" or "=": a long string (Keep) or the body of a long comment.
bool LuaScanner::scan_long_bracket(Content content, ScannedToken& out) {
    std::size_t p = m_pos + 1;
    std::size_t level = 0;
    while (p < m_text.size() && m_text[p] == '=') ++level, ++p;
    if (p >= m_text.size() || m_text[p] != '[') return fail("malformed long bracket");
    ++p;
    // The token keeps the line of its opening bracket.
    out.kind = LuaTokenKind::StringLit;
    out.line = m_line;
    if (p < m_text.size() && m_text[p] == '\n') {
        ++m_line;
        ++p;
    }
    const std::size_t begin = p;
    for (;;) {
        const std::size_t close = m_text.find(']', p);
        if (close == std::string_view::npos) {
            count_lines(m_text.substr(begin));
            return fail("unterminated long string");
        }
        if (closes_level(close, level)) {
            const std::string_view body = m_text.substr(begin, close - begin);
            count_lines(body);
            m_pos = close + level + 2;
            if (content == Content::Keep) set_text(out, body);
            return true;
        }
        p = close + 1;
    }
}

bool LuaScanner::closes_level(std::size_t close, std::size_t level) const {
    const std::size_t end = close + level + 1;
    if (end >= m_text.size() || m_text[end] != ']') return false;
    for (std::size_t i = close + 1; i < end; ++i) {
        if (m_text[i] != '=') return false;
    }
    return true;
}

// The closing quote of a quoted text that opens at `open` when no backslash or LF comes
// before it; `high` is set when a byte before it is above 127.
bool LuaScanner::find_plain_close(std::size_t open, std::size_t& close, bool& high) const {
    const char* const data = m_text.data();
    const std::size_t size = m_text.size();
    const auto quote = static_cast<unsigned char>(data[open]);
    std::size_t p = open + 1;
#if defined(__SSE2__)
    for (; p + 16 <= size; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(quote))),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))));
        const auto high_bytes = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (stops == 0) {
            high |= high_bytes != 0;
            continue;
        }
        const auto run = static_cast<unsigned>(std::countr_zero(stops));
        high |= (high_bytes & ((1u << run) - 1)) != 0;
        close = p + run;
        return static_cast<unsigned char>(data[close]) == quote;
    }
#endif
    for (; p < size; ++p) {
        const auto b = static_cast<unsigned char>(data[p]);
        if (b == quote) {
            close = p;
            return true;
        }
        if (b == '\\' || b == '\n') return false;
        high |= b >= 0x80;
    }
    return false;
}

// At a "[" that opens no long bracket: a plain quoted text or plain decimal integer, "]",
// blanks and "=" on one line, as one token. False, with nothing read, for anything else
// (which the tokens one by one then read, errors and all).
bool LuaScanner::scan_joined_key(ScannedToken& out) {
    const char* const data = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t p = m_pos + 1;
    if (p >= size) return false;
    const auto c = static_cast<unsigned char>(data[p]);
    std::string_view text;
    bool high = false;
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (c == '"' || c == '\'') {
        std::size_t close = 0;
        if (!find_plain_close(p, close, high)) return false;
        text = m_text.substr(p + 1, close - p - 1);
        p = close + 1;
    } else {
        // As scan_plain_decimal reads an integer: up to 18 digits.
        negative = c == '-';
        p += negative ? 1 : 0;
        const std::size_t first = p;
        for (const std::size_t stop = std::min(size, first + 18); p < stop && is_digit(static_cast<unsigned char>(data[p])); ++p) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(data[p] - '0');
        }
        if (p == first) return false;
    }
    if (p >= size || data[p] != ']') return false;
    ++p;
    while (p < size && (data[p] == ' ' || data[p] == '\t')) ++p;
    if (p >= size || data[p] != '=') return false;
    // The blank before the value is stepped over with the key.
    for (++p; p < size && (data[p] == ' ' || data[p] == '\t');) ++p;
    m_pos = p;
    out.line = m_line;
    if (text.data() == nullptr) {
        out.kind = LuaTokenKind::IntegerKey;
        out.integer = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }
    out.kind = LuaTokenKind::TextKey;
    if (high) {
        set_text(out, text);
    } else {
        out.text = text;
    }
    return true;
}

// At "--": a long comment when a long bracket opens right after, else up to the LF.
bool LuaScanner::skip_comment() {
    m_pos += 2;
    if (peek(0) == '[' && (peek(1) == '[' || peek(1) == '=')) {
        ScannedToken ignored;
        return scan_long_bracket(Content::Drop, ignored);
    }
    const std::size_t lf = m_text.find('\n', m_pos);
    m_pos = lf == std::string_view::npos ? m_text.size() : lf;
    return true;
}

bool LuaScanner::scan_quoted(ScannedToken& out) {
    out.kind = LuaTokenKind::StringLit;
    out.line = m_line;
    const char* const data = m_text.data();
    const auto quote_byte = static_cast<unsigned char>(data[m_pos]);
#if defined(__SSE2__)
    // The commonest texts first: no escape, closing within 32 bytes (keys, names, most
    // values); those with bytes above 127 are checked as UTF-8.
    unsigned high_bits = 0;
    for (std::size_t at = m_pos + 1; at + 16 <= m_text.size() && at <= m_pos + 17; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(quote_byte))),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))));
        const auto high_bytes = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (stops == 0) {
            high_bits |= high_bytes;
            continue;
        }
        const auto run = static_cast<unsigned>(std::countr_zero(stops));
        const std::size_t end = at + run;
        if (static_cast<unsigned char>(data[end]) != quote_byte) break;
        high_bits |= high_bytes & ((1u << run) - 1);
        const std::string_view text = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        if (high_bits != 0) {
            set_text(out, text);
        } else {
            out.text = text;
        }
        return true;
    }
#else
    // The commonest texts first: plain ASCII that closes within two words.
    for (std::size_t at = m_pos + 1; at + 8 <= m_text.size() && at <= m_pos + 9; at += 8) {
        const std::uint64_t word = load_word(data + at);
        const std::uint64_t stops = bytes_equal(word, quote_byte) | bytes_equal(word, '\\') | bytes_equal(word, '\n') |
                                    (word & 0x8080808080808080u);
        if (stops == 0) continue;
        const std::size_t end = at + first_marked_byte(stops);
        if (static_cast<unsigned char>(data[end]) != quote_byte) break;
        out.text = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        return true;
    }
#endif
    const char quote = m_text[m_pos++];
    bool high = false;
    // Most strings hold no escape: those are handed out as a view of the text.
    const std::string_view first = scan_plain_run(quote, high);
    if (m_pos >= m_text.size()) return fail("unterminated string");
    if (m_text[m_pos] == quote) {
        ++m_pos;
        if (high) {
            set_text(out, first);
        } else {
            out.text = first;
        }
        return true;
    }
    std::string& buffer = m_memory.decoded[m_fill];
    const std::size_t offset = buffer.size();
    buffer += first;
    if (!scan_escaped(buffer, quote)) return false;
    repair_utf8(buffer, offset);
    set_decoded(out, offset);
    return true;
}

namespace {

// What a backslash and the byte after it stand for; 0 for an invalid escape (digits are read
// apart).
struct EscapeTable {
    char yields[256] = {};
};

constexpr EscapeTable make_escape_table() {
    EscapeTable table;
    const std::pair<unsigned char, char> escapes[] = {{'n', '\n'},  {'t', '\t'},   {'r', '\r'},  {'a', '\a'},
                                                      {'b', '\b'},  {'f', '\f'},   {'v', '\v'},  {'\\', '\\'},
                                                      {'"', '"'},  {'\'', '\''}, {'\n', '\n'}};
    for (const auto& [c, yields] : escapes) table.yields[c] = yields;
    return table;
}

constexpr EscapeTable k_escapes = make_escape_table();

}  // namespace

// At the byte after a plain run (a backslash or an LF) of a quoted text: the rest of it, its
// escapes decoded, appended to `buffer` up to the closing quote, which it steps over. Packed
// texts hold an escape every few bytes: the plain bytes between escapes are copied 16 (or 8)
// at a time, in room made beforehand for a stretch of the text, since no stretch writes more
// bytes than it reads (and 16 past them).
bool LuaScanner::scan_escaped(std::string& buffer, char quote) {
    const char* const text = m_text.data();
    const auto* const data = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = m_text.size();
    const auto quote_byte = static_cast<unsigned char>(quote);
    std::size_t p = m_pos;
    std::size_t line = m_line;
    std::string_view error;
    bool closed = false;
    while (!closed && error.empty()) {
        if (p >= size) {
            error = "unterminated string";
            break;
        }
        const std::size_t room = std::min<std::size_t>(size - p, 4096);
        const std::size_t start = buffer.size();
        buffer.resize_and_overwrite(start + room + 32, [&](char* chars, std::size_t) {
            char* o = chars + start;
            for (const std::size_t end = p + room; p < end;) {
#if defined(__SSE2__)
                if (p + 16 <= size) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
                    const __m128i stops = _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(quote_byte))),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
                    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
                    const std::size_t run = mask == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(mask));
                    o += run;
                    p += run;
                    if (run == 16) continue;
                } else
#endif
                if (p + 8 <= size) {
                    const std::uint64_t word = load_word(text + p);
                    const std::uint64_t stops =
                        bytes_equal(word, quote_byte) | bytes_equal(word, '\\') | bytes_equal(word, '\n');
                    std::memcpy(o, text + p, 8);
                    const std::size_t run = stops == 0 ? 8 : first_marked_byte(stops);
                    o += run;
                    p += run;
                    if (run == 8) continue;
                }
                const unsigned char c = data[p];
                if (c == quote_byte) {
                    ++p;
                    closed = true;
                    break;
                }
                if (c == '\n') {
                    error = "newline in string";
                    break;
                }
                if (c != '\\') {
                    *o++ = static_cast<char>(c);
                    ++p;
                    continue;
                }
                if (p + 1 >= size) {
                    error = "unterminated escape";
                    break;
                }
                const unsigned char e = data[p + 1];
                // Packed texts write bytes as three digits ("\000").
                if (p + 4 <= size && is_digit(e) && is_digit(data[p + 2]) && is_digit(data[p + 3])) {
                    const unsigned value = (e - '0') * 100u + (data[p + 2] - '0') * 10u + (data[p + 3] - '0');
                    if (value > 255) {
                        error = "decimal escape too large";
                        break;
                    }
                    *o++ = static_cast<char>(value);
                    p += 4;
                    continue;
                }
                if (is_digit(e)) {
                    unsigned value = e - '0';
                    std::size_t q = p + 2;
                    for (const std::size_t last = std::min(size, p + 4); q < last && is_digit(data[q]); ++q) {
                        value = value * 10 + (data[q] - '0');
                    }
                    if (value > 255) {
                        error = "decimal escape too large";
                        break;
                    }
                    *o++ = static_cast<char>(value);
                    p = q;
                    continue;
                }
                const char yields = k_escapes.yields[e];
                if (yields == 0) {
                    error = "invalid escape";
                    break;
                }
                if (e == '\n') ++line;
                *o++ = yields;
                p += 2;
            }
            return static_cast<std::size_t>(o - chars);
        });
    }
    m_pos = p;
    m_line = line;
    return error.empty() || fail(error);
}

// Replaces each ill-formed sequence of the decoded text from `offset` of `buffer` by U+FFFD.
void LuaScanner::repair_utf8(std::string& buffer, std::size_t offset) {
    const std::size_t bad = first_ill_formed_utf8(std::string_view(buffer).substr(offset));
    if (bad == std::string_view::npos) return;
    m_memory.scratch.assign(buffer, offset + bad);
    buffer.resize(offset + bad);
    append_lossy_utf8(buffer, m_memory.scratch);
}

// The bytes up to the closing quote, a backslash, an LF or the end; `high` is set when one
// of them is 128 or above.
std::string_view LuaScanner::scan_plain_run(char quote, bool& high) {
    const char* const data = m_text.data();
    const std::size_t size = m_text.size();
    const std::size_t start = m_pos;
    std::size_t p = start;
    // Eight bytes at a time up to the word that holds the end of the run.
    std::uint64_t high_bits = 0;
    for (; p + 8 <= size; p += 8) {
        const std::uint64_t word = load_word(data + p);
        const std::uint64_t stops =
            bytes_equal(word, static_cast<unsigned char>(quote)) | bytes_equal(word, '\\') | bytes_equal(word, '\n');
        if (stops != 0) {
            const std::size_t run = first_marked_byte(stops);
            high_bits |= word & ((std::uint64_t{1} << (8 * run)) - 1);
            p += run;
            m_pos = p;
            high |= (high_bits & 0x8080808080808080u) != 0;
            return m_text.substr(start, p - start);
        }
        high_bits |= word;
    }
    high |= (high_bits & 0x8080808080808080u) != 0;
    for (; p < size; ++p) {
        const char b = data[p];
        if (b == quote || b == '\\' || b == '\n') break;
        high |= static_cast<unsigned char>(b) >= 0x80;
    }
    m_pos = p;
    return m_text.substr(start, p - start);
}

void LuaScanner::set_text(ScannedToken& out, std::string_view bytes) {
    const std::size_t bad = is_ascii(bytes) ? std::string_view::npos : first_ill_formed_utf8(bytes);
    if (bad == std::string_view::npos) {
        out.text = bytes;
        return;
    }
    std::string& buffer = m_memory.decoded[m_fill];
    const std::size_t offset = buffer.size();
    buffer += bytes.substr(0, bad);
    append_lossy_utf8(buffer, bytes.substr(bad));
    set_decoded(out, offset);
}

void LuaScanner::set_decoded(ScannedToken& out, std::size_t offset) {
    const std::string& buffer = m_memory.decoded[m_fill];
    out.decoded = true;
    out.integer = static_cast<std::int64_t>(offset);
    out.text = std::string_view(buffer).substr(offset);
}

// The commonest numbers in one pass: an integer of up to 18 digits, or digits, a point and
// digits, 15 digits in all, without an exponent, which one division by a power of ten reads
// exactly (both operands are exact doubles, so it rounds once, as a full reading does).
// False, with nothing read, for any other number.
bool LuaScanner::scan_plain_decimal(ScannedToken& out) {
    const char* const data = m_text.data();
    const char* const end = data + m_text.size();
    const char* p = data + m_pos;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    const char* const first = p;
    std::uint64_t mantissa = 0;
    const char* stop = first + std::min<std::ptrdiff_t>(18, end - first);
    for (; p < stop && is_digit(static_cast<unsigned char>(*p)); ++p) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p == first) return false;
    std::size_t fraction = 0;
    if (p < end && *p == '.') {
        const char* const point = p++;
        stop = first + std::min<std::ptrdiff_t>(16, end - first);
        for (; p < stop && is_digit(static_cast<unsigned char>(*p)); ++p) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        fraction = static_cast<std::size_t>(p - point - 1);
        if (fraction == 0) return false;
    }
    if (p < end && continues_number(static_cast<unsigned char>(*p))) return false;
    m_pos = static_cast<std::size_t>(p - data);
    out.line = m_line;
    if (fraction == 0) {
        out.kind = LuaTokenKind::IntegerLit;
        out.integer = negative ? -static_cast<std::int64_t>(mantissa) : static_cast<std::int64_t>(mantissa);
    } else {
        const double value = static_cast<double>(mantissa) / k_powers_of_ten[fraction];
        out.kind = LuaTokenKind::FloatLit;
        out.number = negative ? -value : value;
    }
    return true;
}

// At "-", "." or a digit: exponents, hex numbers, long ones and malformed ones.
bool LuaScanner::scan_other_number(ScannedToken& out) {
    const std::size_t start = m_pos;
    std::size_t p = m_pos;
    if (m_text[p] == '-') ++p;
    if (p + 1 < m_text.size() && m_text[p] == '0' && (m_text[p + 1] == 'x' || m_text[p + 1] == 'X')) {
        return scan_hex(m_text[start] == '-', p + 2, out);
    }
    while (p < m_text.size()) {
        const unsigned char c = static_cast<unsigned char>(m_text[p]);
        if (is_digit(c) || c == '.') {
            ++p;
        } else if (c == 'e' || c == 'E') {
            ++p;
            if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-')) ++p;
        } else {
            break;
        }
    }
    const std::string_view run = m_text.substr(start, p - start);
    m_pos = p;
    out.line = m_line;
    if (const auto integer = read_decimal_integer(run)) {
        out.kind = LuaTokenKind::IntegerLit;
        out.integer = *integer;
        return true;
    }
    const auto number = base::parse_double(run);
    if (!number) return fail("bad number");
    if (!std::isfinite(*number)) return fail("non-finite number");
    out.kind = LuaTokenKind::FloatLit;
    out.number = *number;
    return true;
}

bool LuaScanner::scan_hex(bool negative, std::size_t p, ScannedToken& out) {
    const std::size_t first = p;
    std::uint64_t value = 0;
    for (; p < m_text.size(); ++p) {
        const int digit = hex_digit(static_cast<unsigned char>(m_text[p]));
        if (digit < 0) break;
        const auto d = static_cast<std::uint64_t>(digit);
        if (value > (static_cast<std::uint64_t>(INT64_MAX) - d) / 16) return fail("bad hex number");
        value = value * 16 + d;
    }
    if (p == first) return fail("bad hex number");
    m_pos = p;
    const auto magnitude = static_cast<std::int64_t>(value);
    out.kind = LuaTokenKind::IntegerLit;
    out.line = m_line;
    out.integer = negative ? -magnitude : magnitude;
    return true;
}

void LuaScanner::scan_name(ScannedToken& out) {
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && is_name_char(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    out.kind = LuaTokenKind::Name;
    out.line = m_line;
    out.text = m_text.substr(start, m_pos - start);
}

std::expected<LuaTokenList, LuaParseError> lex_lua(std::string_view text) {
    LuaScanner scanner(text);
    LuaTokenList tokens;
    tokens.reserve_for(text.size());
    for (ScannedToken token; scanner.next(token);) {
        switch (token.kind) {
        case LuaTokenKind::StringLit:
        case LuaTokenKind::Name: tokens.push_text(token.kind, token.text, token.line); break;
        case LuaTokenKind::IntegerLit: tokens.push_integer(token.integer, token.line); break;
        case LuaTokenKind::FloatLit: tokens.push_number(token.number, token.line); break;
        default: tokens.push(token.kind, token.line); break;
        }
    }
    if (scanner.error()) return std::unexpected(*scanner.error());
    return tokens;
}

}  // namespace brimvale::luatable
