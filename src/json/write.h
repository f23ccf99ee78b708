#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace brimvale::json {

/// How floats with a decimal exponent outside the plain range are written.
/// Both write the fewest digits that read back, plain for decimal exponents -5 to 15 (from
/// 0.00001 up to below 10^16) with ".0" on whole values, and not-finite values as null.
enum class FloatStyle {
    /// "d.ddde+E" / "d.ddde-E" (1e+16, 1.5e-7). Used by the snapshot records and their codec,
    /// the snapshot fingerprint, the settings files and other local state files.
    SignedExponent,
    /// "d.dddeE" / "d.ddde-E" without "+" (1e16, 1.5e-7). Used by the combat pull report, the
    /// group report, the leveling report and the bodies built from them (encounter upload,
    /// live record).
    BareExponent,
};

/// Shortest round-trip digits of `x` laid out as `style` says.
[[nodiscard]] std::string format_float(double x, FloatStyle style);
void append_float(std::string& out, double x, FloatStyle style);

/// Decimal digits, "-" before a negative value.
void append_integer(std::string& out, std::int64_t n);
void append_integer(std::string& out, std::uint64_t n);

/// Compact JSON text: no whitespace, object keys in ascending bytewise order.
[[nodiscard]] std::string write_compact(const Value& v, FloatStyle style = FloatStyle::SignedExponent);
void write_compact(std::string& out, const Value& v, FloatStyle style = FloatStyle::SignedExponent);

/// Pretty JSON text with two-space indentation (the settings files' layout): one member or
/// item per line, ": " after each key, "[]" and "{}" for empty containers, no final line break.
[[nodiscard]] std::string write_pretty(const Value& v, FloatStyle style = FloatStyle::SignedExponent);
void write_pretty(std::string& out, const Value& v, FloatStyle style = FloatStyle::SignedExponent);

/// Appends `s` as a JSON string literal: `"` `\` and \b \t \n \f \r escaped, other bytes
/// below 0x20 as \u00xx (lowercase), every other byte raw.
void write_string(std::string& out, std::string_view s);

}  // namespace brimvale::json
