/*
 * Reads a whole JSON text into one value and formats its errors.
 */
#include "json/parse.h"

#include <fmt/format.h>

#include "json/reader.h"

namespace brimvale::json {

std::string ParseError::to_string() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options) {
    Reader reader(text, options);
    auto value = reader.read_value();
    if (!value) return value;
    // For "1 2" the value 1 has been read by now, and is dropped in favour of the error.
    if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
    return value;
}

}  // namespace brimvale::json
