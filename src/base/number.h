#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimvale::base {

/// Reads a whole text as a decimal integer: an optional "+" or "-", then one or more ASCII
/// digits, nothing else. No value when the text has any other character or leaves the range.
[[nodiscard]] std::optional<std::int64_t> parse_int64(std::string_view text);
[[nodiscard]] std::optional<std::uint64_t> parse_uint64(std::string_view text);
[[nodiscard]] std::optional<std::int32_t> parse_int32(std::string_view text);
[[nodiscard]] std::optional<std::uint32_t> parse_uint32(std::string_view text);

/// Reads a whole text as a decimal float ("+" or "-", digits with an optional point and
/// exponent): the nearest double, ties to even. Underflow gives a zero of the text's sign,
/// overflow an infinity. No value for anything else ("inf", "nan", hex, trailing bytes, "").
[[nodiscard]] std::optional<double> parse_double(std::string_view text);

/// Rounds halves away from zero (2.5 -> 3, -2.5 -> -3).
[[nodiscard]] double round_half_away(double x);

/// round(x * 10) / 10 with halves away from zero.
[[nodiscard]] double round_to_tenth(double x);

/// Converts to int64, saturating at the limits; NaN gives 0. The value is truncated toward
/// zero: round first where rounding is meant.
[[nodiscard]] std::int64_t saturate_to_int64(double x);

/// Converts to uint32, saturating at the top; NaN and anything not above zero give 0. The
/// value is truncated toward zero.
[[nodiscard]] std::uint32_t saturate_to_u32(double x);

/// round_half_away, then saturate_to_int64.
[[nodiscard]] std::int64_t round_to_int64(double x);

}  // namespace brimvale::base
