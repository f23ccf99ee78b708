#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brimvale::luatable::bench {

/// A saved-variables text of at least `bytes` bytes in the game's own layout: tab indents,
/// ["key"] = value, "-- [n]" index comments, many characters with quest lists, bags,
/// gear and nested records, a few nil holes, negative keys and binary strings.
[[nodiscard]] std::string generate_saved_variables(std::size_t bytes);

/// One kind of generated input, in the game's layout, of about the asked size (`numbers`
/// stays within the asked size, since its use is a file at the reader's limit).
struct Shape {
    std::string_view name;
    std::string_view description;
    std::string (*generate)(std::size_t bytes);
};

/// The shapes addons write: their own records, deep option tables, long record lists, price
/// tables, texts with escapes, and a flat list of numbers.
[[nodiscard]] std::span<const Shape> shapes();

}  // namespace brimvale::luatable::bench
