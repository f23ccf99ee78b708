#pragma once

#include <string>
#include <string_view>

namespace brimvale::base {

/// Decodes `bytes` as UTF-8 and re-encodes it, replacing each ill-formed sequence
/// (maximal subpart, as the Unicode standard recommends) by U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// Appends the UTF-8 encoding of `code_point` (which must be a scalar value) to `out`.
void append_utf8(std::string& out, char32_t code_point);

/// Strips leading and trailing Unicode White_Space characters from well-formed UTF-8 text.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace brimvale::base
