/*
 * Splits text into lines as views into the caller's memory, which must outlive them.
 */
#include "base/lines.h"

namespace brimvale::base {

std::string_view take_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A "\r" ending an unterminated last line stays in it.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace brimvale::base
