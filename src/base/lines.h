#pragma once

#include <string_view>

namespace brimvale::base {

/// Cuts the first line off `rest` and returns it: the text up to the first "\n", without that
/// "\n" and without a "\r" right before it; a last line without "\n" is a line too. Called
/// while `rest` is not empty, so an empty rest after the last "\n" is no line.
[[nodiscard]] std::string_view take_line(std::string_view& rest);

}  // namespace brimvale::base
