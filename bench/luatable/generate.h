#pragma once

#include <cstddef>
#include <string>

namespace brimvale::luatable::bench {

/// A saved-variables text of at least `bytes` bytes in the game's own layout: tab indents,
/// ["key"] = value, "-- [n]" index comments, many characters with quest lists, bags,
/// gear and nested records, a few nil holes, negative keys and binary strings.
[[nodiscard]] std::string generate_saved_variables(std::size_t bytes);

}  // namespace brimvale::luatable::bench
