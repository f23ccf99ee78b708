#pragma once

#include <string>
#include <string_view>

namespace brimvale::update {

/// `text` with A-Z lowered; other bytes unchanged.
[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace brimvale::update
