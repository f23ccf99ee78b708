#pragma once

#include <cstddef>

namespace brimvale::luatable {

/// Longest text read (32 MiB): it bounds the memory that one file can take.
inline constexpr std::size_t k_max_text_bytes = 33'554'432;

/// Deepest nesting of tables; it bounds the parser's recursion.
inline constexpr std::size_t k_max_depth = 64;

}  // namespace brimvale::luatable
