#pragma once

#include <string>

#include "json/value.h"

namespace brimvale::json {

/// How floats with a decimal exponent outside the plain range are written.
/// Both write whole plain values with ".0" and not-finite values as null.
enum class FloatStyle {
    /// Plain for decimal exponents -5 to 15, else "d.ddde+E" / "d.ddde-E" (snapshot records,
    /// settings files, fingerprints).
    SignedExponent,
    /// Plain from 0.00001 up to 10^16, else "d.dddeE" / "d.ddde-E" without "+" (combat and
    /// leveling reports).
    BareExponent,
};

/// Shortest round-trip digits of `x` laid out as `style` says.
[[nodiscard]] std::string format_float(double x, FloatStyle style);

/// Compact JSON text: no whitespace, object keys in ascending bytewise order.
[[nodiscard]] std::string write_compact(const Value& v, FloatStyle style = FloatStyle::SignedExponent);
void write_compact(std::string& out, const Value& v, FloatStyle style = FloatStyle::SignedExponent);

/// Pretty JSON text with two-space indentation (the settings files' layout).
[[nodiscard]] std::string write_pretty(const Value& v, FloatStyle style = FloatStyle::SignedExponent);

/// Appends `s` as a JSON string literal with its escapes.
void write_string(std::string& out, std::string_view s);

}  // namespace brimvale::json
