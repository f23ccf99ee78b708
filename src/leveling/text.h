#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Character-level helpers for chat text. Chat lines come from a file the game writes, so they
// are scanned leniently: a byte that does not start a well-formed UTF-8 sequence counts as one
// character of its own, and nothing here reads past the end of the text.
namespace brimvale::leveling::text {

/// Byte length of the character that starts at `pos` (1 for an ill-formed byte); `pos` must
/// lie inside `text`.
[[nodiscard]] std::size_t char_length(std::string_view text, std::size_t pos);

/// True when the character at `pos` is Unicode White_Space.
[[nodiscard]] bool is_white_space_at(std::string_view text, std::size_t pos);

/// `text` without leading, trailing or both kinds of Unicode White_Space.
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
[[nodiscard]] std::string_view trim(std::string_view text);

/// `text` with every "." removed from its end.
[[nodiscard]] std::string_view drop_trailing_dots(std::string_view text);

/// The first `count` characters of `text`, copied.
[[nodiscard]] std::string first_chars(std::string_view text, std::size_t count);

}  // namespace brimvale::leveling::text
