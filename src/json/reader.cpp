/*
 * Reads JSON in one forward pass, either building whole values or handing a caller keys and items
 * one at a time. The inner scanners return false after storing an error in m_error, which the
 * public methods hand out through take_error(). Both ways share the cursor and the depth count;
 * building collects on m_items and m_members, while pulling keeps one m_first entry per open
 * container. A caller that begins a container must call its next method until it gives false,
 * since that is what closes it.
 */
#include "json/reader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "json/decimal.h"

namespace brimvale::json {

namespace {

// Bytes a string scan can take as they are: printable ASCII other than '"' and '\'.
constexpr auto k_plain = [] {
    std::array<bool, 256> table{};
    // Bytes from 0x80 up stay false because they need the UTF-8 check. 0x7F counts as plain, as
    // JSON forbids only the control bytes below 0x20.
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

// Exact powers of ten as doubles (10^22 is the largest exactly representable one).
constexpr std::array<double, 23> k_exact_powers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Eight bytes as one little-endian word, whatever the machine's byte order.
std::uint64_t load_word(const char* p) {
    std::uint64_t word = 0;
    // `p` may have any alignment, hence the copy; the caller must know that eight bytes are there.
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// How many of the bytes of `word`, from the first, are ASCII digits. Each byte's high nibble
// must be 3 and adding 6 must keep it 3; a carry out of a non-digit byte only disturbs
// the bytes after it.
int leading_digits(std::uint64_t word) {
    // For '7' (0x37) the high nibble gives 0x30 and 0x37 + 6 = 0x3D gives 0x03, together 0x33. For
    // ':' (0x3A) the sum is 0x40, so the byte becomes 0x34 and shows up in `other`.
    const std::uint64_t nibbles =
        (word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4);
    const std::uint64_t other = nibbles ^ 0x3333333333333333;
    return other == 0 ? 8 : std::countr_zero(other) / 8;
}

// The value of the first `count` (1 to 8) bytes of `word`, all ASCII digits, the first
// byte the most significant digit: the digits are moved to the end of "00000000".
std::uint64_t leading_digits_value(std::uint64_t word, int count) {
    // For "42" the shift is 48 bits: the two digits move to the last two places and six '0' bytes
    // fill the front, giving "00000042". A count of 8 must skip this, as shifting by 64 bits is
    // undefined.
    if (count < 8) {
        const int shift = 8 * (8 - count);
        word = word << shift | (0x3030303030303030 >> (64 - shift));
    }
    // Each line joins neighbours. 2561 is 10 * 2^8 + 1, so the bytes 4 and 2 become 42; 6553601 is
    // 100 * 2^16 + 1 and joins pairs into groups of four digits; 42949672960001 is 10000 * 2^32 +
    // 1 and joins the two groups.
    word = (word & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
    word = (word & 0x00FF00FF00FF00FF) * 6553601 >> 16;
    return (word & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
}

// The high bit of each byte of `word` that ends a plain run ('"', '\\', a control byte, a byte
// above 0x7F). A byte may be marked falsely only after a marked one, so the first is exact.
std::uint64_t run_ends(std::uint64_t word) {
    constexpr std::uint64_t k_ones = 0x0101010101010101;
    constexpr std::uint64_t k_highs = 0x8080808080808080;
    // The subtraction sets the top bit of a byte smaller than n, and `~x` drops bytes that had it
    // set already. XOR with a repeated character turns its matches into zero bytes, so "below 1"
    // finds them.
    const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - k_ones * n) & ~x & k_highs; };
    return below(word ^ (k_ones * '"'), 1) | below(word ^ (k_ones * '\\'), 1) | below(word, 0x20) | (word & k_highs);
}

// The first byte at or after `p` that is not plain.
const char* skip_plain(const char* p, const char* end) {
#ifdef __SSE2__
    // Sixteen bytes at a time: as signed bytes, those above 0x7F are below 0x20 too.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Comparing the distance avoids forming a pointer beyond the end of the text.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                          _mm_cmplt_epi8(bytes, space));
        // The mask has one bit per byte, the first byte lowest, so its lowest set bit is the
        // offset of the byte to stop at.
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    // After the sixteen-byte loop fewer than sixteen bytes are left, so this takes at most one
    // step; without SSE2 it does the main work.
    while (end - p >= 8) {
        const std::uint64_t ends = run_ends(load_word(p));
        if (ends != 0) return p + std::countr_zero(ends) / 8;
        p += 8;
    }
    while (p != end && k_plain[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`, or 0.
std::size_t utf8_sequence(const char* p, const char* end) {
    // The caller must know that `p` is not at the end, since the first byte is read untested.
    const auto b0 = static_cast<unsigned char>(p[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters, so they end up at the 0
    // below.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // The narrower second byte refuses overlong forms, such as E0 80 80 for U+0000.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        // F4 90 80 80 would be U+110000, one past the last code point.
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes would be read.
    if (static_cast<std::size_t>(end - p) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// 10^0 to 10^19, the largest power of ten that fits. The last multiplication wraps, but its result
// is not stored.
constexpr auto k_powers_of_ten_64 = [] {
    std::array<std::uint64_t, 20> table{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : table) {
        entry = power;
        power *= 10;
    }
    return table;
}();

// Indexed by the number of digits found in one word, 0 to 8.
constexpr std::array<std::uint64_t, 9> k_powers_of_ten = {1,      10,      100,      1000,     10000,
                                                          100000, 1000000, 10000000, 100000000};

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64
// Digits and a power of ten that are both exact in the x87's 64-bit significand take one
// rounding to 64 bits; rounding that to a double is a second rounding, wrong only when the
// first landed exactly halfway between two doubles: then there is no answer here.
std::optional<double> extended_quotient(std::uint64_t mantissa, int scale) {
    // Tested once on the running processor, because the rounding width is a mode and not fixed by
    // the type. The volatiles keep the compiler from working out the sum itself.
    static const bool extended = [] {
        volatile long double one = 1;
        volatile long double tiny = 0x1p-63L;
        return one + tiny != one;  // the x87 rounds to 64 bits, not to 53
    }();
    // The table ends at 10^27 because 5^27 still fits in 64 bits and 5^28 does not; the factors of
    // two go into the exponent.
    static constexpr auto powers = [] {
        std::array<long double, 28> table{};
        long double power = 1;
        for (long double& entry : table) {
            entry = power;
            power *= 10;
        }
        return table;
    }();
    // With these scales and a nonzero mantissa the result lies between 1e-27 and about 1.8e46, so
    // the conversion to double can neither overflow nor lose bits to a subnormal.
    if (!extended || scale < -27 || scale > 27 || mantissa == 0) return std::nullopt;
    const long double power = powers[static_cast<std::size_t>(scale < 0 ? -scale : scale)];
    const long double x = scale < 0 ? static_cast<long double>(mantissa) / power : static_cast<long double>(mantissa) * power;
    std::uint64_t significand = 0;
    // The first eight bytes of an x87 long double are its significand. A double keeps the upper 53
    // bits, so the lower 11 decide the second rounding, and 0x400 is exactly half.
    std::memcpy(&significand, &x, sizeof significand);
    if ((significand & 0x7FF) == 0x400) return std::nullopt;
    return static_cast<double>(x);
}
#else
// Without the wide type there is no answer, and the callers take their slower path.
std::optional<double> extended_quotient(std::uint64_t, int) { return std::nullopt; }
#endif

// Gives -1 for a byte that is no hex digit, which scan_hex4 turns into an error.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends `cp` as UTF-8. Surrogates must be joined or refused beforehand, as scan_escape does,
// since nothing here tests for them.
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: its top four bits, then six, then six.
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

// Only pointers into `text` are kept, so the text must outlive the reader.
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

// Returns false so that a scanner can store its error and give up in one statement. Nothing is
// rewound: cursor, depth and stacks stay where the error struck, so reading cannot go on after it.
bool Reader::fail_at(std::size_t offset, std::string message) {
    m_error = error_at(offset, std::move(message));
    return false;
}

// Moves the error out, so it can be taken once per failure.
ParseError Reader::take_error() { return std::move(m_error); }

// Steps over the opening bracket, which the caller must have seen at the cursor. Each success must
// be matched by one decrement of m_depth at the closing bracket. A max_depth of 0 refuses even an
// empty container.
bool Reader::enter() {
    if (m_depth >= m_max_depth) return fail("recursion limit exceeded");
    ++m_depth;
    ++m_cur;
    return true;
}

// The cursor stops at the first byte that differs, so the error points there. What follows the
// word is not looked at: in "nullx" the x is left for the next check to refuse.
bool Reader::scan_literal(std::string_view word) {
    for (char c : word) {
        if (m_cur == m_end) return fail("EOF while parsing a value");
        if (*m_cur != c) return fail("expected ident");
        ++m_cur;
    }
    return true;
}

bool Reader::build_value(Value& out) {
    Next next{};
    if (!peek_into(next)) return false;
    switch (next) {
    case Next::Null: out = Value{}; return scan_literal("null");
    case Next::Bool: {
        const bool b = *m_cur == 't';
        out = Value{b};
        return scan_literal(b ? "true" : "false");
    }
    case Next::Number: return build_number(out);
    case Next::String: {
        // The view may lie in m_key, which the next text with an escape overwrites, so it is
        // turned into a value at once.
        std::string_view text;
        if (!scan_text(text)) return false;
        out = Value::make_text(text, m_arena);
        return true;
    }
    case Next::Array: return build_array(out);
    case Next::Object: return build_object(out);
    }
    return true;
}

// Containers collect their items on the reader's stacks, shared by every level, and take
// them at their close into storage of exactly their size.
bool Reader::build_array(Value& out) {
    if (!enter()) return false;
    skip_whitespace();
    // Items from this index up belong to this array, those below it to the arrays around it.
    const std::size_t base = m_items.size();
    if (m_cur != m_end && *m_cur == ']') {
        ++m_cur;
        --m_depth;
        out = Value::make_array(Array{}, m_arena);
        return true;
    }
    if (m_cur == m_end) return fail("EOF while parsing a list");
    for (;;) {
        // Built aside: a nested container grows the stack, which may move it.
        Value item;
        if (!build_value(item)) return false;
        m_items.push_back(std::move(item));
        skip_whitespace();
        if (m_cur == m_end) return fail("EOF while parsing a list");
        if (*m_cur == ']') break;
        if (*m_cur != ',') return fail("expected `,` or `]`");
        ++m_cur;
        skip_whitespace();
        if (m_cur != m_end && *m_cur == ']') return fail("trailing comma");
    }
    ++m_cur;
    --m_depth;
    // Taken only after the last push, because a growing stack invalidates iterators; `base` is a
    // number and stays good.
    const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(base);
    out = Value::make_array(Array(std::make_move_iterator(first), std::make_move_iterator(m_items.end())), m_arena);
    // Drops the moved-from items, so the enclosing array finds the stack as it left it.
    m_items.erase(first, m_items.end());
    return true;
}

bool Reader::build_object(Value& out) {
    if (!enter()) return false;
    skip_whitespace();
    // As in build_array, this marks where the object's own members begin.
    const std::size_t base = m_members.size();
    if (m_cur != m_end && *m_cur == '}') {
        ++m_cur;
        --m_depth;
        out = Value::make_object({}, m_shapes, m_arena);
        return true;
    }
    for (;;) {
        if (m_cur == m_end) return fail("EOF while parsing an object");
        if (*m_cur != '"') return fail("key must be a string");
        std::string_view key;
        if (!scan_text(key)) return false;
        skip_whitespace();
        if (m_cur == m_end) return fail("EOF while parsing an object");
        if (*m_cur != ':') return fail("expected `:`");
        ++m_cur;
        // The member stands on the stack before its value is read, since nested keys reuse the
        // buffer that `key` may view; the value is built aside, as nested members may move the
        // stack. Of two duplicate keys the later value wins, which make_object settles.
        const std::size_t index = m_members.size();
        m_members.emplace_back(Key(key), Value{});
        Value value;
        if (!build_value(value)) return false;
        // Looked up by index because a reference from before could dangle. Nested objects have
        // erased their own members by now, so the index still names this one.
        m_members[index].second = std::move(value);
        skip_whitespace();
        if (m_cur == m_end) return fail("EOF while parsing an object");
        if (*m_cur == '}') break;
        if (*m_cur != ',') return fail("expected `,` or `}`");
        ++m_cur;
        skip_whitespace();
        if (m_cur != m_end && *m_cur == '}') return fail("trailing comma");
    }
    ++m_cur;
    --m_depth;
    // The span leaves out the members of the enclosing objects, which are still being collected.
    out = Value::make_object(std::span(m_members).subspan(base), m_shapes, m_arena);
    m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(base), m_members.end());
    return true;
}

namespace {

// The value of the ASCII digits at `p`, at most sixteen, and how many there are; `p` must have
// sixteen bytes after it.
[[gnu::always_inline]] inline std::uint64_t scan_digits(const char* p, int& count) {
    const std::uint64_t word = load_word(p);
    count = leading_digits(word);
    if (count == 0) return 0;
    std::uint64_t value = leading_digits_value(word, count);
    // A short count means the run ended inside this word, so the next one must not be added.
    if (count < 8) return value;
    const std::uint64_t next = load_word(p + 8);
    const int more = leading_digits(next);
    if (more == 0) return value;
    count += more;
    // For "1234567890" the first word gives 12345678 and the second 90 with two digits, so
    // 12345678 * 100 + 90. A count of 16 tells the caller that the run may go on.
    return value * k_powers_of_ten[static_cast<std::size_t>(more)] + leading_digits_value(next, more);
}

}  // namespace

// The commonest numbers without the general scan, which gives the same values for them:
// integers of up to fifteen digits, and decimals of up to fifteen digits before and after the
// point and nineteen in all.
bool Reader::build_number(Value& out) {
    const bool negative = *m_cur == '-';
    const char* p = m_cur + (negative ? 1 : 0);
    // The furthest read below ends 32 bytes past `p`: fifteen digits, the point and the sixteen
    // bytes of the fraction. A number closer to the end of the text takes the general scan, which
    // tests each read.
    if (m_end - p < 40) return build_number_in_general(out);
    int count = 0;
    const std::uint64_t integer = scan_digits(p, count);
    // No digits, sixteen or more digits, and a leading zero as in "01" are all left to the general
    // scan, which converts the number or words the error.
    if (count == 0 || count == 16 || (count > 1 && *p == '0')) return build_number_in_general(out);
    const char next = p[count];
    if (next != '.' && next != 'e' && next != 'E') {
        m_cur = p + count;
        // Fifteen digits fit int64 easily, so the negation cannot overflow. "-0" becomes the
        // integer 0, as it does in scan_number.
        out = negative ? Value(-static_cast<std::int64_t>(integer)) : Value(integer);
        return true;
    }
    const char* fraction = p + count + 1;
    int fraction_count = 0;
    const std::uint64_t fraction_value = scan_digits(fraction, fraction_count);
    // Nineteen digits in all keep the mantissa below 10^19, which a uint64 holds. Numbers with an
    // exponent go to the general scan.
    if (next != '.' || fraction_count == 0 || fraction_count == 16 || count + fraction_count > 19 ||
        fraction[fraction_count] == 'e' || fraction[fraction_count] == 'E') {
        return build_number_in_general(out);
    }
    const auto index = static_cast<std::size_t>(fraction_count);
    // For "3.25" this is 3 * 100 + 25 = 325, which is then divided by 100.
    const std::uint64_t mantissa = integer * k_powers_of_ten_64[index] + fraction_value;
    double x = 0;
    // Above 2^53 the mantissa may not be an exact double, and converting it before dividing would
    // round twice.
    if (mantissa <= (std::uint64_t{1} << 53)) {
        x = static_cast<double>(mantissa) / k_exact_powers[index];
    } else if (const auto quotient = extended_quotient(mantissa, -fraction_count)) {
        x = *quotient;
    } else {
        return build_number_in_general(out);
    }
    // The cursor moves only once the value is certain, so that the general scan can start again
    // from the sign in the cases above.
    m_cur = fraction + fraction_count;
    out = Value(negative ? -x : x);
    return true;
}

// build_number reports no errors of its own: malformed digits come here to be refused with their
// position.
bool Reader::build_number_in_general(Value& out) {
    Number number;
    if (!scan_number(number)) return false;
    out = number.to_value();
    return true;
}

// The cursor must be on a byte of the text, since it is read without a test for the end.
bool Reader::scan_number(Number& out) {
    const char* start = m_cur;
    const char* p = m_cur;
    // Moves the cursor to the offending byte first, so that the error names that place and not the
    // start of the number.
    const auto fail_here = [&](std::string message) {
        m_cur = p;
        return fail(std::move(message));
    };
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == m_end) return fail_here("EOF while parsing a value");
    // All digits, integer and fraction, as one integer while it fits.
    std::uint64_t mantissa = 0;
    bool overflow = false;
    int digits = 0;  // taken into the mantissa so far
    // Used for the integer digits and again for the fraction, carrying on the same mantissa:
    // "12.5" gives 12, then 125 with a result of 1 for the fraction.
    const auto take_digits = [&] {
        const char* first = p;
        // Nineteen digits always fit, so only the ones after them need the overflow test.
        // Up to eight digits at a time without a branch per digit.
        while (digits <= 11 && m_end - p >= 8) {
            // The loop's limit of 11 leaves room for eight more digits within the nineteen.
            const std::uint64_t word = load_word(p);
            const int count = leading_digits(word);
            if (count == 0) break;
            mantissa = mantissa * k_powers_of_ten[static_cast<std::size_t>(count)] + leading_digits_value(word, count);
            p += count;
            digits += count;
            // A short count means that a non-digit follows, so another load would find nothing.
            if (count < 8) break;
        }
        for (; p != m_end && base::is_ascii_digit(*p) && digits < 19; ++p, ++digits) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        for (; p != m_end && base::is_ascii_digit(*p); ++p) {
            const auto digit = static_cast<std::uint64_t>(*p - '0');
            // Once this overflows the mantissa is worthless. The flag stays set through later
            // digits and sends the number to decimal_to_double, which works from the text.
            overflow |= __builtin_mul_overflow(mantissa, 10, &mantissa);
            overflow |= __builtin_add_overflow(mantissa, digit, &mantissa);
        }
        return static_cast<int>(p - first);
    };
    if (*p == '0') {
        // A leading zero must stand alone: "01" fails at the 1, while "0.1" goes on with a
        // mantissa of 0.
        ++p;
        if (p != m_end && base::is_ascii_digit(*p)) return fail_here("invalid number");
    } else if (base::is_ascii_digit(*p)) {
        take_digits();
    } else {
        return fail_here("invalid number");
    }
    const std::uint64_t integer_part = mantissa;
    const bool integer_overflow = overflow;
    bool is_float = false;
    int fraction_digits = 0;
    if (p != m_end && *p == '.') {
        ++p;
        if (p == m_end || !base::is_ascii_digit(*p)) return fail_here("invalid number");
        fraction_digits = take_digits();
        is_float = true;
    }
    int exponent = 0;
    bool exponent_small = true;
    if (p != m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != m_end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        if (p == m_end || !base::is_ascii_digit(*p)) return fail_here("invalid number");
        for (; p != m_end && base::is_ascii_digit(*p); ++p) {
            // The cap keeps the int from overflowing: at most 9999 * 10 + 9 = 99999 is stored. Any
            // digit after that clears exponent_small, and the text itself is converted instead.
            if (exponent < 10000) {
                exponent = exponent * 10 + (*p - '0');
            } else {
                exponent_small = false;
            }
        }
        if (exponent_negative) exponent = -exponent;
        is_float = true;
    }
    // The syntax is settled here. The rest picks the type and value, and can fail only on range.
    m_cur = p;
    if (!is_float && !integer_overflow) {
        if (!negative) {
            out = Number{Number::Kind::UInt, 0, integer_part, 0};
            return true;
        }
        // The limit is 2^63, because -2^63 fits int64 although +2^63 does not. Negating in
        // unsigned arithmetic avoids the signed overflow.
        if (integer_part <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            out = Number{Number::Kind::Int, static_cast<std::int64_t>(0 - integer_part), 0, 0};
            return true;
        }
    }
    // Exact when the digits and the power of ten are both exact doubles (one rounding).
    const int scale = exponent - fraction_digits;
    // "1.5e3" has the mantissa 15 and the scale 3 - 1 = 2, so it becomes 15 * 100.
    if (is_float && !overflow && exponent_small && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 &&
        scale <= 22) {
        const auto m = static_cast<double>(mantissa);
        const double x = scale < 0 ? m / k_exact_powers[static_cast<std::size_t>(-scale)]
                                   : m * k_exact_powers[static_cast<std::size_t>(scale)];
        out = Number{Number::Kind::Float, 0, 0, negative ? -x : x};
        return true;
    }
    if (is_float && !overflow && exponent_small) {
        if (const auto x = extended_quotient(mantissa, scale)) {
            out = Number{Number::Kind::Float, 0, 0, negative ? -*x : *x};
            return true;
        }
    }
    // Integers beyond both 64-bit ranges are kept as the nearest float.
    const double x = decimal_to_double(std::string_view(start, static_cast<std::size_t>(p - start)));
    // The difference is 0 for a finite x and NaN for an infinity, so "1e999" fails here, at its
    // first byte. An underflow such as "1e-999" gives a zero and passes.
    if (x - x != 0) return fail_at(static_cast<std::size_t>(start - m_begin), "number out of range");
    out = Number{Number::Kind::Float, 0, 0, x};
    return true;
}

// Appends to `out` without clearing it, so the caller must pass an empty string to get just this
// text.
bool Reader::scan_string(std::string& out) {
    ++m_cur;  // opening quote
    return scan_string_rest(out);
}

// Expects the cursor on the opening quote. `key` views the input itself when there is no escape
// and m_key otherwise; in the second case it lasts only until the next text with an escape is
// scanned.
bool Reader::scan_text(std::string_view& key) {
    // Most texts hold no escape: those are checked and handed out in place.
    const char* run = m_cur + 1;
    const char* p = run;
    for (;;) {
        p = skip_plain(p, m_end);
        if (p == m_end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            key = std::string_view(run, static_cast<std::size_t>(p - run));
            m_cur = p + 1;
            return true;
        }
        // A backslash or a control byte ends the quick scan. The cursor is left on it, so
        // scan_string_rest meets the same byte and decodes or refuses it.
        if (c < 0x80) break;
        const std::size_t length = utf8_sequence(p, m_end);
        if (length == 0) {
            m_cur = p;
            return fail("invalid unicode code point");
        }
        p += length;
    }
    // The part checked so far is kept, so only the rest needs scanning.
    m_key.assign(run, p);
    m_cur = p;
    if (!scan_string_rest(m_key)) return false;
    key = m_key;
    return true;
}

// Each pass copies a run of plain bytes and then deals with the byte that ended it. Expects the
// cursor inside the string and leaves it after the closing quote.
bool Reader::scan_string_rest(std::string& out) {
    for (;;) {
        const char* run = m_cur;
        m_cur = skip_plain(m_cur, m_end);
        out.append(run, m_cur);
        if (m_cur == m_end) return fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*m_cur);
        if (c == '"') {
            ++m_cur;
            return true;
        }
        if (c == '\\') {
            if (!scan_escape(out)) return false;
        } else if (c < 0x20) {
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        } else if (!scan_utf8(out)) {
            return false;
        }
    }
}

bool Reader::scan_utf8(std::string& out) {
    const std::size_t length = utf8_sequence(m_cur, m_end);
    if (length == 0) return fail("invalid unicode code point");
    out.append(m_cur, length);
    m_cur += length;
    return true;
}

bool Reader::scan_hex4(char32_t& cp) {
    // With fewer than four bytes left the error is placed at the end of the text, even if one of
    // them is no hex digit.
    if (m_end - m_cur < 4) return fail_at(static_cast<std::size_t>(m_end - m_begin), "EOF while parsing a string");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(*m_cur);
        if (d < 0) return fail("invalid escape");
        cp = cp * 16 + static_cast<char32_t>(d);
        ++m_cur;
    }
    return true;
}

bool Reader::scan_escape(std::string& out) {
    ++m_cur;  // backslash
    if (m_cur == m_end) return fail("EOF while parsing a string");
    const char c = *m_cur++;
    switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    // The cursor has already passed the unknown letter, so the error steps back by one.
    default: return fail_at(position() - 1, "invalid escape");
    }
    char32_t cp = 0;
    if (!scan_hex4(cp)) return false;
    // A trailing surrogate is valid only after a leading one, and the branch below consumes it
    // there.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (m_end - m_cur < 2 || m_cur[0] != '\\' || m_cur[1] != 'u') {
            return fail("lone leading surrogate in hex escape");
        }
        m_cur += 2;
        char32_t low = 0;
        if (!scan_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_code_point(out, cp);
    return true;
}

// Passes over a value with the same checks as a read, so a number out of range still fails. The
// recursion goes no deeper than max_depth, because enter() refuses more.
bool Reader::skip_any() {
    Next next{};
    if (!peek_into(next)) return false;
    switch (next) {
    case Next::Null: return scan_literal("null");
    case Next::Bool: return scan_literal(*m_cur == 't' ? "true" : "false");
    case Next::Number: {
        Number ignored;
        return scan_number(ignored);
    }
    // The text is decoded although it is thrown away, so that bad escapes and bad UTF-8 are still
    // refused.
    case Next::String: m_scratch.clear(); return scan_string(m_scratch);
    case Next::Array:
    case Next::Object: {
        // Containers are walked through the pull interface so depth and syntax match.
        const bool object = next == Next::Object;
        // This and the push below do what begin_object and begin_array do; next_key_view or
        // next_item undoes both at the closing bracket.
        if (!enter()) return false;
        m_first.push_back(1);
        std::string_view key;
        for (;;) {
            auto more = object ? next_key_view(key) : next_item();
            if (!more) {
                // The pull methods hand their error back, so it is stored again for the
                // take_error() of whoever called skip_any.
                m_error = std::move(more.error());
                return false;
            }
            if (!*more) return true;
            if (!skip_any()) return false;
        }
    }
    }
    return true;
}

// Only the field that `kind` names holds the number; scan_number sets the others to 0.
Value Reader::Number::to_value() const {
    switch (kind) {
    case Kind::Int: return Value{int_value};
    case Kind::UInt: return Value{uint_value};
    case Kind::Float: return Value{float_value};
    }
    return Value{};
}

// False means that the next value is no number. It is left unread, so the caller can read it in
// another way.
std::expected<bool, ParseError> Reader::read_number(Number& out) {
    Next next{};
    if (!peek_into(next)) return std::unexpected(take_error());
    if (next != Next::Number) return false;
    if (!scan_number(out)) return std::unexpected(take_error());
    return true;
}

std::expected<Value, ParseError> Reader::read_value() {
    Value out;
    if (!build_value(out)) return std::unexpected(take_error());
    return out;
}

// `out` may already be overwritten when this fails, for instance by a null whose word is cut
// short.
std::expected<void, ParseError> Reader::read_value_into(Value& out) {
    if (!build_value(out)) return std::unexpected(take_error());
    return {};
}

std::expected<void, ParseError> Reader::skip_value() {
    if (!skip_any()) return std::unexpected(take_error());
    return {};
}

// Opens an object for next_key or next_key_view. The 1 pushed on m_first says that no member has
// been read yet, so no comma is expected.
std::expected<void, ParseError> Reader::begin_object() {
    Next next{};
    if (!peek_into(next)) return std::unexpected(take_error());
    if (next != Next::Object) return std::unexpected(error("expected `{`"));
    if (!enter()) return std::unexpected(take_error());
    m_first.push_back(1);
    return {};
}

// Copies the key, so that it stays good after further reads. At the end of the object `key` is
// left as it was.
std::expected<bool, ParseError> Reader::next_key(std::string& key) {
    std::string_view view;
    auto more = next_key_view(view);
    if (more && *more) key.assign(view);
    return more;
}

// Needs an open object, and the value of the previous member must have been read or skipped, since
// a comma or the closing brace must come next. True leaves the cursor after the colon, before the
// value; false means that the object is closed.
std::expected<bool, ParseError> Reader::next_key_view(std::string_view& key) {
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
        // The check above accepts a brace only where no comma came before it, so `{"a":1,}` is
        // refused here.
        if (*m_cur == '}') return std::unexpected(error("trailing comma"));
    }
    m_first.back() = 0;
    if (*m_cur != '"') return std::unexpected(error("key must be a string"));
    if (!scan_text(key)) return std::unexpected(take_error());
    skip_whitespace();
    if (m_cur == m_end) return std::unexpected(error("EOF while parsing an object"));
    if (*m_cur != ':') return std::unexpected(error("expected `:`"));
    ++m_cur;
    return true;
}

// Opens an array for next_item, with the same bookkeeping as begin_object.
std::expected<void, ParseError> Reader::begin_array() {
    Next next{};
    if (!peek_into(next)) return std::unexpected(take_error());
    if (next != Next::Array) return std::unexpected(error("expected `[`"));
    if (!enter()) return std::unexpected(take_error());
    m_first.push_back(1);
    return {};
}

// True leaves the cursor at the item, which the caller must read or skip before calling again.
// Unlike in next_key_view, a text that ends after a comma is not refused here but left for that
// read to meet.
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

// Meant for the moment after the outermost value: the read methods stop at the end of their value
// and do not look at what follows.
std::expected<void, ParseError> Reader::finish() {
    skip_whitespace();
    if (m_cur != m_end) return std::unexpected(error("trailing characters"));
    return {};
}

}  // namespace brimvale::json
