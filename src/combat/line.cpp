/*
 * Turns the text of a log line into an epoch time and a list of fields. A read tries a fixed-shape
 * time reader first and a general one second; both fill the same pieces, from which the year is
 * settled and the milliseconds are summed with overflow checks. The rest of the line is then cut
 * into fields in blocks of 16 bytes. Fields start out as views into the read text or into the
 * line's scratch buffer, so the parse functions finish by copying them into a buffer of the line's
 * own before the text can go away.
 */
#include "combat/line.h"

#include "base/number.h"

#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brimvale::combat {

namespace {

// The bytes the field cutter stops at, within 16 bytes of text: commas, quotes and brackets
// (every one of them ASCII, so a byte scan over UTF-8 text sees the same characters as a
// character scan). `quotes` and `commas` mark those alone.
struct Stops {
    // Bit i stands for byte i of the block, so the lowest set bit is the first stop in reading
    // order. The block `a,"b"` gives commas 0b00010, quotes 0b10100 and any 0b10110.
    std::uint32_t any = 0;
    std::uint32_t quotes = 0;
    std::uint32_t commas = 0;
};

constexpr std::size_t k_block = 16;

#if defined(__SSE2__)
// Each comparison turns a matching byte into 0xFF, and movemask gathers the top bits of the 16
// bytes into one mask. The load needs no alignment, but all 16 bytes must be readable.
[[gnu::always_inline]] inline Stops find_stops(const char* block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i commas = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','));
    // '(' and ')' differ in their lowest bit only.
    const __m128i parentheses =
        _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8('('));
    const __m128i brackets =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('[')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(']')));
    const __m128i any = _mm_or_si128(_mm_or_si128(quotes, commas), _mm_or_si128(parentheses, brackets));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(any)), static_cast<std::uint32_t>(_mm_movemask_epi8(quotes)),
            static_cast<std::uint32_t>(_mm_movemask_epi8(commas))};
}
#else
// Builds the same masks as the SSE2 form, one byte at a time, so the cutter needs no knowledge of
// which of the two it calls.
Stops find_stops(const char* block) {
    Stops stops;
    for (std::size_t i = 0; i < k_block; ++i) {
        const char c = block[i];
        const bool quote = c == '"';
        const bool comma = c == ',';
        const bool stop = quote || comma || c == '(' || c == ')' || c == '[' || c == ']';
        stops.any |= static_cast<std::uint32_t>(stop) << i;
        stops.quotes |= static_cast<std::uint32_t>(quote) << i;
        stops.commas |= static_cast<std::uint32_t>(comma) << i;
    }
    return stops;
}
#endif

// Bits above `bit`.
std::uint32_t above(std::uint32_t mask, int bit) { return mask & ~((std::uint32_t{2} << bit) - 1); }

// Appends `length` bytes at `start` less their quotes at `write`; gives the text written.
[[gnu::noinline]] std::string_view copy_without_quotes(const char* start, std::size_t length, char*& write) {
    // `write` is the caller's cursor and moves on with each byte, so successive copied fields lie
    // end to end in one buffer.
    char* const begin = write;
    for (std::size_t i = 0; i < length; ++i) {
        if (start[i] != '"') *write++ = start[i];
    }
    return {begin, static_cast<std::size_t>(write - begin)};
}

// Cuts text into fields at commas outside quotes and brackets, dropping the quotes. A field
// without quotes, or quoted whole, is a view into the text; any other is copied without its
// quotes into storage that `scratch(size)` gives, asked for at most once a text.
template <typename Scratch>
void cut_fields(std::string_view text, std::vector<std::string_view>& fields, const Scratch& scratch) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    const auto stops_at = [&](std::size_t at) {
        if (size - at >= k_block) [[likely]] return find_stops(data + at);
        // A short last block is copied into zeroed bytes, which keeps the 16-byte load within
        // bounds; the zeros match no stop, so nothing is found past the end of the text.
        char padded[k_block] = {};
        std::memcpy(padded, data + at, size - at);
        return find_stops(padded);
    };
    // The current field: where it starts, and how many quotes it has, where the first and last.
    std::size_t start = 0;
    std::size_t quotes = 0;
    std::size_t first_quote = 0;
    std::size_t last_quote = 0;
    char* write = nullptr;
    // Kept inline for the common fields, those without quotes and those quoted whole.
    const auto end_field = [&](std::size_t end) __attribute__((always_inline)) {
        if (quotes == 0) [[likely]] {
            fields.emplace_back(data + start, end - start);
        } else if (quotes == 2 && first_quote == start && last_quote + 1 == end) {
            // Exactly two quotes, at both ends, can be left out by narrowing the view. With start
            // 5 and end 9, `"ab"` becomes the two bytes at 6. A field such as `"a"b` has to be
            // copied to lose its inner quote.
            fields.emplace_back(data + start + 1, end - start - 2);
            quotes = 0;
        } else {
            // The whole text's size is requested up front. Each byte belongs to one field at most,
            // so all copied fields fit and the buffer need not grow under views already stored.
            if (write == nullptr) write = scratch(size);
            fields.push_back(copy_without_quotes(data + start, end - start, write));
            quotes = 0;
        }
        // Steps over the comma. When the text ends in a comma, start equals the size and the last
        // call adds an empty field.
        start = end + 1;
    };

    // Round and square brackets share one count. In `(1,[2,3])` the commas sit at depths 1 and 2,
    // so the text stays a single field.
    std::int32_t depth = 0;
    for (std::size_t base = 0; base < size; base += k_block) {
        Stops stops = stops_at(base);
        // Being outside quotes needs no test here: the inner loop consumes a quoted run up to its
        // closing quote before it lets go of a block.
        if (stops.any == stops.commas && depth == 0) {
            // Most blocks hold commas alone.
            for (std::uint32_t commas = stops.commas; commas != 0; commas &= commas - 1) {
                end_field(base + static_cast<std::size_t>(__builtin_ctz(commas)));
            }
            continue;
        }
        while (stops.any != 0) {
            const int bit = __builtin_ctz(stops.any);
            // Clears the lowest set bit, the stop just taken, so the next pass finds the one after
            // it.
            stops.any &= stops.any - 1;
            const std::size_t at = base + static_cast<std::size_t>(bit);
            const char c = data[at];
            if (c == ',') {
                if (depth == 0) end_field(at);
            } else if (c == '"') {
                // Everything up to the closing quote belongs to the field.
                if (quotes == 0) first_quote = at;
                ++quotes;
                std::uint32_t closing = above(stops.quotes, bit);
                // The search moves `base` itself forward, so the block holding the closing quote
                // becomes the current one and the outer loop carries on from there.
                while (closing == 0) {
                    base += k_block;
                    if (base >= size) {
                        // A quote left open takes in the rest of the text: `a,"b,c` gives `a` and
                        // `b,c`. Returning here keeps the final call below from adding a second
                        // last field.
                        end_field(size);
                        return;
                    }
                    stops = stops_at(base);
                    closing = stops.quotes;
                }
                const int close_bit = __builtin_ctz(closing);
                // Drops every stop up to the closing quote, so commas and brackets inside the
                // quotes neither split a field nor change the depth.
                stops.any = above(stops.any, close_bit);
                last_quote = base + static_cast<std::size_t>(close_bit);
                ++quotes;
            } else if (c == '(' || c == '[') {
                // The guards here and below hold the count at the int32 limits, where one more
                // step would be signed overflow.
                if (depth < std::numeric_limits<std::int32_t>::max()) ++depth;
            } else if (depth > std::numeric_limits<std::int32_t>::min()) {
                --depth;
            }
        }
    }
    // The last field has no comma after it. This call also runs for an empty text, which therefore
    // yields one empty field.
    end_field(size);
}

// Length of the Unicode White_Space character at the start of `text`, 0 when there is none.
std::size_t white_space_length(std::string_view text) {
    // Read as unsigned, since a plain char may be signed and would then never equal a value of
    // 0x80 or more.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    const unsigned char first = byte(0);
    if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return 1;
    if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    // The remaining cases are all three bytes long, so a shorter text cannot hold one.
    if (text.size() < 3) return 0;
    if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
    if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
    if (first != 0xE2) return 0;
    if (byte(1) == 0x80) {
        const unsigned char third = byte(2);
        if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) return 3;
    }
    if (byte(1) == 0x81 && byte(2) == 0x9F) return 3;
    return 0;
}

std::string_view trim_leading_white_space(std::string_view text) {
    while (const std::size_t length = white_space_length(text)) text.remove_prefix(length);
    return text;
}

// Adds value * factor to `acc`. False means that a step overflowed; `acc` may then hold a wrapped
// sum, so callers must discard it.
bool checked_mul_add(std::int64_t& acc, std::int64_t value, std::int64_t factor) {
    std::int64_t product = 0;
    return !__builtin_mul_overflow(value, factor, &product) && !__builtin_add_overflow(acc, product, &acc);
}

bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// Splits at the first `separator`: the text before it and the text after it.
bool cut(std::string_view text, char separator, std::string_view& before, std::string_view& after) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    before = text.substr(0, at);
    after = text.substr(at + 1);
    return true;
}

}  // namespace

CombatLine::CombatLine(std::int64_t at_ms, std::span<const std::string_view> fields) {
    if (fields.empty()) {
        // One empty field stands in for an empty list, so a line built this way still has a field
        // 0.
        const std::string_view empty;
        assign(at_ms, std::span(&empty, 1));
        return;
    }
    assign(at_ms, fields);
}

// Packs the bytes into a new buffer even if the source only views the text it read, so the copy
// does not depend on that text.
CombatLine::CombatLine(const CombatLine& other) { assign(other.m_at_ms, other.m_fields); }

CombatLine& CombatLine::operator=(const CombatLine& other) {
    if (this != &other) {
        // All allocation happens while the temporary is made; the move cannot throw, so a failed
        // copy leaves this line as it was.
        CombatLine copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Lays the fields end to end without separators: "AB", "" and "C" become "ABC" with views at
// offsets 0, 2 and 2. The buffer and the views are complete before a member changes, so a failed
// allocation alters nothing.
void CombatLine::assign(std::int64_t at_ms, std::span<const std::string_view> fields) {
    std::size_t total = 0;
    for (const std::string_view field : fields) total += field.size();
    auto text = std::make_unique_for_overwrite<char[]>(total == 0 ? 1 : total);
    std::vector<std::string_view> views;
    views.reserve(fields.size());
    char* write = text.get();
    for (const std::string_view field : fields) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!field.empty()) std::memcpy(write, field.data(), field.size());
        views.emplace_back(write, field.size());
        write += field.size();
    }
    m_at_ms = at_ms;
    m_text = std::move(text);
    m_capacity = total == 0 ? 1 : total;
    m_fields = std::move(views);
}

// Some fields may view the read text and others, those copied without quotes, the present m_text.
// The old buffer must therefore stay alive until the loop has copied everything, and is replaced
// only afterwards.
void CombatLine::take_ownership() {
    std::size_t total = 0;
    for (const std::string_view field : m_fields) total += field.size();
    auto text = std::make_unique_for_overwrite<char[]>(total == 0 ? 1 : total);
    char* write = text.get();
    for (std::string_view& field : m_fields) {
        if (!field.empty()) std::memcpy(write, field.data(), field.size());
        field = {write, field.size()};
        write += field.size();
    }
    m_text = std::move(text);
    m_capacity = total == 0 ? 1 : total;
}

char* CombatLine::scratch(std::size_t size) {
    // A line moved from has no buffer, whatever its capacity said.
    if (m_text == nullptr || m_capacity < size) {
        // The old bytes are not kept. That is enough because read_with clears the fields first and
        // cut_fields asks for room before it stores its first copied field.
        m_text = std::make_unique_for_overwrite<char[]>(size);
        m_capacity = size;
    }
    return m_text.get();
}

namespace {

// A log time read into its pieces; the year only when the date has three parts.
struct LogTime {
    std::optional<std::int64_t> year;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t seconds = 0;
    std::int64_t millis = 0;
    // Signed hours ahead of UTC; epoch_ms subtracts them.
    std::int64_t offset_hours = 0;
};

// Splits at the separators first, converts the pieces next and checks the ranges last. A missing
// separator, a piece that does not parse or a value out of range gives no value.
std::optional<LogTime> read_log_time(std::string_view text) {
    std::string_view date;
    std::string_view time;
    if (!cut(text, ' ', date, time)) return std::nullopt;

    std::string_view month_text;
    std::string_view rest;
    if (!cut(date, '/', month_text, rest)) return std::nullopt;
    std::string_view day_text = rest;
    std::optional<std::string_view> year_text;
    // Without a second slash, `cut` leaves day_text alone, so "4/19" keeps "19" as its day. With
    // one, the year ends at a third slash if there is any.
    if (std::string_view after; cut(rest, '/', day_text, after)) {
        year_text = after.substr(0, after.find('/'));
    }

    std::string_view hour_text;
    std::string_view minute_text;
    std::string_view seconds_rest;
    if (!cut(time, ':', hour_text, rest) || !cut(rest, ':', minute_text, seconds_rest)) return std::nullopt;
    std::string_view seconds_text;
    std::string_view fraction;
    if (!cut(seconds_rest, '.', seconds_text, fraction) || fraction.size() < 3) return std::nullopt;
    LogTime parts;
    if (fraction.size() > 3) {
        // The offset must start on a character boundary.
        if ((static_cast<unsigned char>(fraction[3]) & 0xC0) == 0x80) return std::nullopt;
        // The first three digits are the milliseconds and whatever follows is the offset: "544-4"
        // is 544 ms at -4, and "0000" is 0 ms at 0. The offset has no range check here; epoch_ms
        // rejects one that overflows.
        const auto offset = base::parse_int64(fraction.substr(3));
        if (!offset) return std::nullopt;
        parts.offset_hours = *offset;
    }

    const auto month = base::parse_int64(month_text);
    const auto day = base::parse_int64(day_text);
    const auto hour = base::parse_int64(hour_text);
    const auto minute = base::parse_int64(minute_text);
    const auto seconds = base::parse_int64(seconds_text);
    const auto millis = base::parse_int64(fraction.substr(0, 3));
    if (!month || !day || !hour || !minute || !seconds || !millis) return std::nullopt;
    if (year_text) {
        parts.year = base::parse_int64(*year_text);
        if (!parts.year) return std::nullopt;
    }
    // The day is checked against 31 whatever the month, and second 60 is allowed. Both simply
    // count on: 2/30/2023 lands on March 2, and second 60 on the next minute.
    if (!in_range(*month, 1, 12) || !in_range(*day, 1, 31) || !in_range(*hour, 0, 23) || !in_range(*minute, 0, 59) ||
        !in_range(*seconds, 0, 60)) {
        return std::nullopt;
    }
    parts.month = *month;
    parts.day = *day;
    parts.hour = *hour;
    parts.minute = *minute;
    parts.seconds = *seconds;
    parts.millis = *millis;
    return parts;
}

// Reads the time in front of a line in the shape the game writes ("12/16/2026 20:00:00.0000  ",
// "4/19 20:05:09.544-4  "): one or two digits for the month, the day and each part of the
// time, up to four for a year, three for the milliseconds, then at most a sign and two digits
// of offset and the two spaces. Gives the length of the time, 0 for any other shape, a value out
// of range or a line of fewer than 32 bytes, which `read_log_time` then reads as it reads every
// time.
std::size_t read_usual_time(std::string_view text, LogTime& parts) {
    // No step below reads past the 30th byte.
    if (text.size() < 32) return 0;
    const char* p = text.data();
    // A character below '0' becomes a huge unsigned value, so the single test against 9 rejects
    // characters on both sides of the digits.
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0'); };
    // One or two digits; gives the byte after them, p past it.
    const auto small = [&](std::int64_t& value) {
        // For "12/" p moves 3 bytes, for "4/" it moves 2, and both give '/'. The '\0' given for a
        // missing digit equals none of the separators the callers expect, so it makes their checks
        // fail.
        const unsigned first = digit(p[0]);
        const unsigned second = digit(p[1]);
        if (first > 9) return '\0';
        if (second > 9) {
            value = first;
            p += 2;
            return p[-1];
        }
        value = first * 10 + second;
        p += 3;
        return p[-1];
    };
    if (small(parts.month) != '/') return 0;
    char after_day = small(parts.day);
    if (after_day == '/') {
        std::int64_t year = 0;
        int digits = 0;
        // Stops after four digits. A fifth is then taken as the byte after the year, fails the
        // test for a space, and leaves the line to the general reader.
        for (unsigned d = 0; digits < 4 && (d = digit(*p)) <= 9; ++digits, ++p) year = year * 10 + d;
        if (digits == 0) return 0;
        parts.year = year;
        after_day = *p++;
    }
    if (after_day != ' ' || small(parts.hour) != ':' || small(parts.minute) != ':' || small(parts.seconds) != '.') {
        return 0;
    }
    const unsigned m0 = digit(p[0]);
    const unsigned m1 = digit(p[1]);
    const unsigned m2 = digit(p[2]);
    if (m0 > 9 || m1 > 9 || m2 > 9) return 0;
    parts.millis = m0 * 100 + m1 * 10 + m2;
    p += 3;
    const bool negative = *p == '-';
    const bool sign = negative || *p == '+';
    // Moves by one byte if there is a sign and by none otherwise.
    p += sign;
    std::int64_t offset = 0;
    if (digit(*p) <= 9) {
        offset = digit(*p++);
        if (digit(*p) <= 9) offset = offset * 10 + digit(*p++);
    } else if (sign) {
        // A sign must have a digit after it; without a sign the offset may be missing and stays 0.
        return 0;
    }
    parts.offset_hours = negative ? -offset : offset;
    // p stays on the first space, so the length given back ends where the general path's search
    // for two spaces would end the time.
    if (p[0] != ' ' || p[1] != ' ') return 0;
    if (!in_range(parts.month, 1, 12) || !in_range(parts.day, 1, 31) || !in_range(parts.hour, 0, 23) ||
        !in_range(parts.minute, 0, 59) || !in_range(parts.seconds, 0, 60)) {
        return 0;
    }
    return static_cast<std::size_t>(p - text.data());
}

// Sums the pieces with a check at each step, so an extreme year or offset gives no value instead
// of a wrapped one. For 4/19/2024 20:05:09.544-4 the day count is 19832, the offset adds four
// hours, and the result is 1713571509544.
std::optional<std::int64_t> epoch_ms(const LogTime& parts, std::int64_t year) {
    const std::optional<std::int64_t> days = checked_days_from_civil(year, parts.month, parts.day);
    if (!days) return std::nullopt;
    std::int64_t result = 0;
    if (!checked_mul_add(result, *days, 86'400'000) || !checked_mul_add(result, parts.hour, 3'600'000) ||
        !checked_mul_add(result, parts.minute, 60'000) || !checked_mul_add(result, parts.seconds, 1000) ||
        !checked_mul_add(result, parts.millis, 1) || !checked_mul_add(result, parts.offset_hours, -3'600'000)) {
        return std::nullopt;
    }
    return result;
}

constexpr std::int64_t k_day_ms = 86'400'000;
// Within half a year of now no other year can be nearer: neighbouring years lie 365 or 366 days off.
constexpr std::uint64_t k_half_year_ms = 182 * k_day_ms;
// This is a leap year, so a year-less 2/29 stays February 29 and does not count on to March 1.
constexpr std::int64_t k_year_without_date = 2000;

// |a - b| without overflow.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Subtracting as unsigned gives the true gap even between the two int64 limits, where a signed
    // difference would overflow.
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// Tries the year of `now_ms` first and then, if that is over half a year off, the neighbour on the
// other side of now. Read at 00:10 on 1/1/2025, "12/31 23:59" first lands almost a year ahead;
// 2024 puts it 11 minutes back and wins. A tie keeps the first year.
std::optional<std::int64_t> epoch_ms_near(const LogTime& parts, std::int64_t now_ms) {
    if (parts.year) return epoch_ms(parts, *parts.year);
    const std::int64_t year = utc_year_of_ms(now_ms);
    const std::optional<std::int64_t> current = epoch_ms(parts, year);
    if (!current || distance(*current, now_ms) <= k_half_year_ms) return current;
    const std::optional<std::int64_t> other = epoch_ms(parts, *current > now_ms ? year - 1 : year + 1);
    if (other && distance(*other, now_ms) < distance(*current, now_ms)) return other;
    return current;
}

}  // namespace

// Shared body of `read` and `read_near`, which differ only in how `read_time` settles the year.
// The fields are cleared first, so every failure leaves none, while m_at_ms keeps its earlier
// value until a new time is known.
template <typename ReadTime>
bool CombatLine::read_with(std::string_view text, const ReadTime& read_time) {
    m_fields.clear();
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    LogTime parts;
    std::size_t separator = read_usual_time(text, parts);
    if (separator == 0) {
        separator = text.find("  ");
        // A TAB counts only when the text has no two consecutive spaces at all.
        if (separator == std::string_view::npos) separator = text.find('\t');
        if (separator == std::string_view::npos) return false;
        const std::optional<LogTime> read = read_log_time(text.substr(0, separator));
        if (!read) return false;
        // Replaces every piece, including those the first reader may have filled in before it gave
        // up.
        parts = *read;
    }
    const std::optional<std::int64_t> at_ms = read_time(parts);
    if (!at_ms) return false;
    m_at_ms = *at_ms;
    // `separator` points at the gap itself, so the white space is trimmed before cutting;
    // otherwise it would become part of the event name.
    cut_fields(trim_leading_white_space(text.substr(separator)), m_fields,
               [this](std::size_t size) { return scratch(size); });
    return true;
}

bool CombatLine::read(std::string_view text) {
    return read_with(text, [](const LogTime& parts) { return epoch_ms(parts, parts.year.value_or(k_year_without_date)); });
}

bool CombatLine::read_near(std::string_view text, std::int64_t now_ms) {
    return read_with(text, [now_ms](const LogTime& parts) { return epoch_ms_near(parts, now_ms); });
}

std::optional<CombatLine> parse_combat_line(std::string_view text) {
    CombatLine line;
    // Typical lines hold 10 to 50 fields; one reservation avoids most regrowth.
    line.m_fields.reserve(48);
    if (!line.read(text)) return std::nullopt;
    // The caller's text may be gone before the returned line is, so no view may still point into
    // it.
    line.take_ownership();
    return line;
}

std::optional<CombatLine> parse_combat_line_near(std::string_view text, std::int64_t now_ms) {
    CombatLine line;
    line.m_fields.reserve(48);
    if (!line.read_near(text, now_ms)) return std::nullopt;
    line.take_ownership();
    return line;
}

std::vector<std::string> split_fields(std::string_view text) {
    // Must outlive `views`: fields copied without their quotes lie here until the return statement
    // has turned each view into a string.
    std::unique_ptr<char[]> buffer;
    std::vector<std::string_view> views;
    cut_fields(text, views, [&buffer](std::size_t size) {
        buffer = std::make_unique_for_overwrite<char[]>(size);
        return buffer.get();
    });
    return {views.begin(), views.end()};
}

std::optional<std::int64_t> parse_log_timestamp(std::string_view text) {
    // Goes straight to the general reader, because the text is the time alone and the fixed-shape
    // reader demands two spaces after it.
    const std::optional<LogTime> parts = read_log_time(text);
    if (!parts) return std::nullopt;
    return epoch_ms(*parts, parts->year.value_or(k_year_without_date));
}

std::optional<std::int64_t> parse_log_timestamp_near(std::string_view text, std::int64_t now_ms) {
    const std::optional<LogTime> parts = read_log_time(text);
    if (!parts) return std::nullopt;
    return epoch_ms_near(*parts, now_ms);
}

std::int64_t utc_year_of_ms(std::int64_t ms) {
    std::int64_t days = ms / k_day_ms;
    // Division rounds toward zero, so a negative remainder needs one day less: -1 ms belongs to
    // day -1, not day 0.
    if (ms % k_day_ms < 0) --days;
    // Civil date from a day count, with years starting in March (eras of 146097 days).
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    // Takes out the leap days before dividing by 365. The last term matters on an era's final day:
    // 146096 would otherwise give year 400 instead of 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, hence the 1. For ms 0, era 4 and yoe
    // 369 give 1969, the month comes out as 1, and the result is 1970.
    return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::optional<std::int64_t> checked_days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    std::int64_t y = year;
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    if (month <= 2 && __builtin_sub_overflow(year, 1, &y)) return std::nullopt;
    // Floor division, written so that no step overflows near the int64 limits.
    std::int64_t yoe = y % 400;
    if (yoe < 0) yoe += 400;
    const std::int64_t era = y / 400 - (y % 400 < 0 ? 1 : 0);
    std::int64_t month_index = 0;
    if (month > 2 ? __builtin_sub_overflow(month, 3, &month_index) : __builtin_add_overflow(month, 9, &month_index)) {
        return std::nullopt;
    }
    std::int64_t doy = 0;
    // (153 * month_index + 2) / 5 is the number of days before a month counted from March: 31 for
    // April (index 1), 61 for May (index 2).
    if (__builtin_mul_overflow(month_index, 153, &doy) || __builtin_add_overflow(doy, 2, &doy)) return std::nullopt;
    doy /= 5;
    if (__builtin_add_overflow(doy, day, &doy) || __builtin_sub_overflow(doy, 1, &doy)) return std::nullopt;
    std::int64_t days = yoe * 365 + yoe / 4 - yoe / 100;
    if (__builtin_add_overflow(days, doy, &days)) return std::nullopt;
    std::int64_t result = 0;
    // Joins whole eras and the days within one, then shifts the origin to 1970. For 1970-01-01, 4
    // * 146097 + 135080 - 719468 is 0.
    if (!checked_mul_add(result, era, 146'097) || __builtin_add_overflow(result, days, &result) ||
        __builtin_sub_overflow(result, 719'468, &result)) {
        return std::nullopt;
    }
    return result;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (const auto days = checked_days_from_civil(year, month, day)) return *days;
    // The sign of the year alone picks the limit.
    return year < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// Repeated prefixes and one plus sign are dropped before the digits. "0x511" runs through 5, 81
// and 1297, and "0xFFFFFFFF" gives -1. A result of 0 can mean either a real zero or a text that
// does not read.
std::int32_t parse_unit_flags(std::string_view text) {
    while (text.starts_with("0x")) text.remove_prefix(2);
    while (text.starts_with("0X")) text.remove_prefix(2);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return 0;
        }
        value = value * 16 + digit;
        // Testing after each digit keeps the value within 32 bits, so the next multiplication by
        // 16 cannot overflow 64 however long the text is.
        if (value > 0xFFFF'FFFFu) return 0;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace brimvale::combat
