#pragma once

#include <string_view>

namespace brimvale::bench {

// The DOM parsers set beside json::parse. Each is compiled in a file of its own, as a program of
// its own would build it: inside the benchmark's large file GCC stopped inlining RapidJSON's
// parser at its limit on a file's growth by inlining (--param inline-unit-growth).

/// The flags of the RapidJSON parse that is as strict as json::parse, as the output names them.
inline constexpr std::string_view k_rapidjson_strict_flags = "kParseFullPrecisionFlag | kParseValidateEncodingFlag";
/// The flags of stock RapidJSON, as the output names them.
inline constexpr std::string_view k_rapidjson_stock_flags = "kParseDefaultFlags";

/// Parses `text` into RapidJSON's DOM with full-precision numbers and UTF-8 validated
/// (k_rapidjson_strict_flags) and frees it; true when it read an object or an array whole.
[[nodiscard]] bool parse_with_rapidjson(std::string_view text);

/// The same with RapidJSON's default flags: its fast, not always correctly rounded, reading of
/// decimals and no check of the UTF-8.
[[nodiscard]] bool parse_with_rapidjson_stock(std::string_view text);

/// RapidJSON's version and the SIMD paths it was built with, for the output.
[[nodiscard]] const char* rapidjson_build();

/// Parses `text` into an nlohmann::json and frees it; true when it read an object or an array
/// (it throws on a text it cannot read).
[[nodiscard]] bool parse_with_nlohmann(std::string_view text);

}  // namespace brimvale::bench
