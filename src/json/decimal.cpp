#include "json/decimal.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/ascii.h"

namespace brimvale::json {

namespace {

// Decimal exponent of the first significant digit, or a very small number for a zero value;
// only used to tell overflow from underflow, so saturation is fine.
std::int64_t leading_exponent(std::string_view text) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    std::int64_t position = 0;  // of the first significant digit, relative to the point
    bool found = false;
    std::int64_t integer_digits = 0;
    for (; i < text.size() && base::is_ascii_digit(text[i]); ++i) {
        if (!found && text[i] != '0') found = true;
        if (found) ++integer_digits;
    }
    position = integer_digits - 1;
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::int64_t zeros = 0;
        for (; i < text.size() && base::is_ascii_digit(text[i]); ++i) {
            if (found) continue;
            if (text[i] != '0') {
                found = true;
                position = -zeros - 1;
            } else {
                ++zeros;
            }
        }
    }
    if (!found) return std::numeric_limits<std::int32_t>::min();
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && base::is_ascii_digit(text[i]); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return position + exponent;
}

}  // namespace

double decimal_to_double(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc{}) return value;
    const bool negative = !text.empty() && text[0] == '-';
    if (leading_exponent(text) > 0) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return negative ? -0.0 : 0.0;
}

}  // namespace brimvale::json
