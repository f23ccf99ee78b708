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
    /// At what sizes a shape is read: the asked one, or the sizes real files of it have.
    enum class Sizes { Asked, OfRealFiles };

    std::string_view name;
    std::string_view description;
    std::string (*generate)(std::size_t bytes);
    Sizes sizes = Sizes::Asked;
};

/// The shapes addons write: option tables under long texts, spell tables under integers and
/// packed price texts (at the sizes of real files), their own records, deep option tables,
/// long record lists, price tables, texts with escapes, and a flat list of numbers.
[[nodiscard]] std::span<const Shape> shapes();

}  // namespace brimvale::luatable::bench
