#pragma once

#include <string_view>

namespace brimvale::json {

/// The double nearest to `text`, which must already match "-"? digits ["." digits]
/// [("e"|"E") ["+"|"-"] digits] (at least one digit before or after the point): ties to even,
/// an infinity of the text's sign on overflow, a zero of its sign on underflow.
[[nodiscard]] double decimal_to_double(std::string_view text);

}  // namespace brimvale::json
