#include "combat/line.h"

#include "base/number.h"

#include <array>
#include <cstring>
#include <limits>

namespace brimvale::combat {

namespace {

// Byte classes for the field cutter; every special character is ASCII, so a byte loop over
// UTF-8 text sees the same characters as a character loop.
enum ByteClass : std::uint8_t { Plain, Quote, Comma, Open, Close };

constexpr std::array<std::uint8_t, 256> k_byte_classes = [] {
    std::array<std::uint8_t, 256> classes{};
    classes['"'] = Quote;
    classes[','] = Comma;
    classes['('] = Open;
    classes['['] = Open;
    classes[')'] = Close;
    classes[']'] = Close;
    return classes;
}();

// Cuts `text` into fields whose bytes go to `out` (at least text.size() bytes); the fields are
// views into `out`.
void cut_fields(std::string_view text, char* out, std::vector<std::string_view>& fields) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    char* field_start = out;
    char* write = out;
    std::int32_t depth = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t byte_class = k_byte_classes[bytes[i]];
        if (byte_class == Plain) {
            std::size_t run = i + 1;
            while (run < size && k_byte_classes[bytes[run]] == Plain) ++run;
            std::memcpy(write, text.data() + i, run - i);
            write += run - i;
            i = run;
            continue;
        }
        ++i;
        switch (byte_class) {
        case Quote: {
            // Inside quotes everything up to the closing quote belongs to the field.
            const void* close = std::memchr(text.data() + i, '"', size - i);
            const std::size_t end = close ? static_cast<const char*>(close) - text.data() : size;
            std::memcpy(write, text.data() + i, end - i);
            write += end - i;
            i = close ? end + 1 : size;
            break;
        }
        case Comma:
            if (depth == 0) {
                fields.emplace_back(field_start, static_cast<std::size_t>(write - field_start));
                field_start = write;
            } else {
                *write++ = ',';
            }
            break;
        case Open:
            *write++ = static_cast<char>(bytes[i - 1]);
            if (depth < std::numeric_limits<std::int32_t>::max()) ++depth;
            break;
        case Close:
            *write++ = static_cast<char>(bytes[i - 1]);
            if (depth > std::numeric_limits<std::int32_t>::min()) --depth;
            break;
        default:
            break;
        }
    }
    fields.emplace_back(field_start, static_cast<std::size_t>(write - field_start));
}

// Length of the Unicode White_Space character at the start of `text`, 0 when there is none.
std::size_t white_space_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    const unsigned char first = byte(0);
    if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return 1;
    if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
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
        const std::string_view empty;
        assign(at_ms, std::span(&empty, 1));
        return;
    }
    assign(at_ms, fields);
}

CombatLine::CombatLine(const CombatLine& other) { assign(other.m_at_ms, other.m_fields); }

CombatLine& CombatLine::operator=(const CombatLine& other) {
    if (this != &other) {
        CombatLine copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void CombatLine::assign(std::int64_t at_ms, std::span<const std::string_view> fields) {
    std::size_t total = 0;
    for (const std::string_view field : fields) total += field.size();
    auto text = std::make_unique_for_overwrite<char[]>(total == 0 ? 1 : total);
    std::vector<std::string_view> views;
    views.reserve(fields.size());
    char* write = text.get();
    for (const std::string_view field : fields) {
        if (!field.empty()) std::memcpy(write, field.data(), field.size());
        views.emplace_back(write, field.size());
        write += field.size();
    }
    m_at_ms = at_ms;
    m_text = std::move(text);
    m_fields = std::move(views);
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
    std::int64_t offset_hours = 0;
};

std::optional<LogTime> read_log_time(std::string_view text) {
    std::string_view date;
    std::string_view time;
    if (!cut(text, ' ', date, time)) return std::nullopt;

    std::string_view month_text;
    std::string_view rest;
    if (!cut(date, '/', month_text, rest)) return std::nullopt;
    std::string_view day_text = rest;
    std::optional<std::string_view> year_text;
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
constexpr std::int64_t k_year_without_date = 2000;

// |a - b| without overflow.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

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

template <typename ReadTime>
std::optional<CombatLine> CombatLine::parse(std::string_view text, const ReadTime& read_time) {
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::size_t separator = text.find("  ");
    if (separator == std::string_view::npos) separator = text.find('\t');
    if (separator == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> at_ms = read_time(text.substr(0, separator));
    if (!at_ms) return std::nullopt;
    const std::string_view rest = trim_leading_white_space(text.substr(separator));

    CombatLine line;
    line.m_at_ms = *at_ms;
    line.m_text = std::make_unique_for_overwrite<char[]>(rest.empty() ? 1 : rest.size());
    // Typical lines hold 10 to 50 fields; one reservation avoids most regrowth.
    line.m_fields.reserve(48);
    cut_fields(rest, line.m_text.get(), line.m_fields);
    return line;
}

std::optional<CombatLine> parse_combat_line(std::string_view text) {
    return CombatLine::parse(text, [](std::string_view time) { return parse_log_timestamp(time); });
}

std::optional<CombatLine> parse_combat_line_near(std::string_view text, std::int64_t now_ms) {
    return CombatLine::parse(text, [now_ms](std::string_view time) { return parse_log_timestamp_near(time, now_ms); });
}

std::vector<std::string> split_fields(std::string_view text) {
    std::string buffer(text.size(), '\0');
    std::vector<std::string_view> views;
    cut_fields(text, buffer.data(), views);
    return {views.begin(), views.end()};
}

std::optional<std::int64_t> parse_log_timestamp(std::string_view text) {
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
    if (ms % k_day_ms < 0) --days;
    // Civil date from a day count, with years starting in March (eras of 146097 days).
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::optional<std::int64_t> checked_days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    std::int64_t y = year;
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
    if (__builtin_mul_overflow(month_index, 153, &doy) || __builtin_add_overflow(doy, 2, &doy)) return std::nullopt;
    doy /= 5;
    if (__builtin_add_overflow(doy, day, &doy) || __builtin_sub_overflow(doy, 1, &doy)) return std::nullopt;
    std::int64_t days = yoe * 365 + yoe / 4 - yoe / 100;
    if (__builtin_add_overflow(days, doy, &days)) return std::nullopt;
    std::int64_t result = 0;
    if (!checked_mul_add(result, era, 146'097) || __builtin_add_overflow(result, days, &result) ||
        __builtin_sub_overflow(result, 719'468, &result)) {
        return std::nullopt;
    }
    return result;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (const auto days = checked_days_from_civil(year, month, day)) return *days;
    return year < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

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
        if (value > 0xFFFF'FFFFu) return 0;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace brimvale::combat
