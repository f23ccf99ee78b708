#pragma once

#include <string>

namespace brimvale::bench {

// The DOM parsers set beside json::parse. Each is compiled in a file of its own, as a program of
// its own would build it: inside the benchmark's large file GCC stopped inlining RapidJSON's
// parser at its limit on a file's growth by inlining (--param inline-unit-growth).

/// Parses `text` into RapidJSON's DOM (full-precision numbers, UTF-8 validated) and frees it;
/// true when it read an object or an array whole.
[[nodiscard]] bool parse_with_rapidjson(const std::string& text);

/// Parses `text` into an nlohmann::json and frees it; true when it read an object or an array
/// (it throws on a text it cannot read).
[[nodiscard]] bool parse_with_nlohmann(const std::string& text);

}  // namespace brimvale::bench
