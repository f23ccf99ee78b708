#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.h"

namespace brimvale::json {

struct ParseError {
    /// The reader's wording, e.g. "trailing characters" or "EOF while parsing a value".
    std::string message;
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based, in bytes
    /// "{message} at line {line} column {column}".
    [[nodiscard]] std::string to_string() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

struct ParseOptions {
    /// Arrays and objects nest at most this many levels, the outermost counted; one more is
    /// refused with "recursion limit exceeded".
    std::size_t max_depth = 127;
};

/// Strict reader of one JSON text into a dynamic value: whitespace only SP, HT, LF, CR; a
/// byte-order mark, invalid UTF-8, lone surrogates and control bytes in strings are refused;
/// anything but whitespace after the value fails with "trailing characters". Of two duplicate
/// keys the later wins. Integers that fit int64 or uint64 stay integers, others become floats.
[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options = {});

}  // namespace brimvale::json
