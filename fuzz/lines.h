#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace brimvale::fuzz {

/// The lines of `text` as the log follower hands them out: without their line feed and
/// trailing carriage returns, ill-formed UTF-8 replaced, empty lines left out.
inline std::vector<std::string> log_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(base::decode_utf8_lossy(line));
    }
    return lines;
}

}  // namespace brimvale::fuzz
