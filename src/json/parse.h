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
    std::size_t column = 0;  // 1-based
    /// "{message} at line {line} column {column}".
    [[nodiscard]] std::string to_string() const;
};

struct ParseOptions {
    std::size_t max_depth = 128;
};

/// Strict reader of one JSON text into a dynamic value; of two duplicate keys the later wins.
[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options = {});

}  // namespace brimvale::json
