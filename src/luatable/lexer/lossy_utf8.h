#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brimvale::luatable {

/// Where the first ill-formed UTF-8 sequence of `bytes` begins; npos when there is none.
[[nodiscard]] std::size_t first_ill_formed_utf8(std::string_view bytes);

/// Appends `bytes` to `out` with each ill-formed sequence (maximal subpart) replaced by
/// U+FFFD: what base::decode_utf8_lossy gives, without a string of its own.
void append_lossy_utf8(std::string& out, std::string_view bytes);

}  // namespace brimvale::luatable
