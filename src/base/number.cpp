#include "base/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace brimvale::base {
namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Drops a leading '+' or '-' from `text`; true when it was '-'.
bool take_sign(std::string_view& text) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

template <typename T>
std::optional<T> parse_integer(std::string_view text) {
    const bool negative = take_sign(text);
    if (!all_digits(text)) return std::nullopt;
    // Parse the magnitude unsigned, then apply the sign, so that the minimum of a signed type
    // reads without overflow.
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        using U = std::make_unsigned_t<T>;
        const auto max = static_cast<unsigned long long>(std::numeric_limits<T>::max());
        if (negative) {
            if (magnitude > max + 1) return std::nullopt;
            return static_cast<T>(static_cast<U>(0) - static_cast<U>(magnitude));
        }
        if (magnitude > max) return std::nullopt;
        return static_cast<T>(magnitude);
    } else {
        if (negative) {
            if (magnitude != 0) return std::nullopt;
            return T{0};
        }
        if (magnitude > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(magnitude);
    }
}

// Checks the decimal float grammar: digits with an optional point (at least one digit in
// the mantissa), an optional exponent with optional sign and at least one digit.
bool is_decimal_float(std::string_view s) {
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        return all_digits(s.substr(i));
    }
    return i == s.size();
}

}  // namespace

std::optional<std::int64_t> parse_int64(std::string_view text) { return parse_integer<std::int64_t>(text); }
std::optional<std::uint64_t> parse_uint64(std::string_view text) { return parse_integer<std::uint64_t>(text); }
std::optional<std::int32_t> parse_int32(std::string_view text) { return parse_integer<std::int32_t>(text); }
std::optional<std::uint32_t> parse_uint32(std::string_view text) { return parse_integer<std::uint32_t>(text); }

std::optional<double> parse_double(std::string_view text) {
    const bool negative = take_sign(text);
    if (!is_decimal_float(text)) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset on range errors; strtod gives the correctly
        // rounded subnormal, zero or infinity. The grammar was checked above, so the C
        // locale's reading is the same as from_chars'.
        const std::string copy(text);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double round_half_away(double x) { return std::round(x); }

double round_to_tenth(double x) { return std::round(x * 10.0) / 10.0; }

std::int64_t saturate_to_int64(double x) {
    if (std::isnan(x)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (x >= limit) return std::numeric_limits<std::int64_t>::max();
    if (x < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

std::uint32_t saturate_to_u32(double x) {
    if (!(x > 0)) return 0;
    if (x >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(x);
}

std::int64_t round_to_int64(double x) { return saturate_to_int64(round_half_away(x)); }

}  // namespace brimvale::base
