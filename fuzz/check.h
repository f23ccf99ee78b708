#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brimvale::fuzz {

/// Ends the run as a finding when `holds` is false; libFuzzer keeps the input that led here.
inline void check(bool holds, std::string_view what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

/// The start of `text` with bytes outside printable ASCII written as \xNN.
inline std::string shown(std::string_view text) {
    constexpr std::size_t k_shown = 2000;
    std::string out;
    for (const char c : text.substr(0, k_shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out.push_back(c);
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        out += escape;
    }
    if (text.size() > k_shown) out += "...";
    return out;
}

/// As `check` for two texts that must be equal; prints the start of both when they are not.
inline void check_equal(std::string_view a, std::string_view b, std::string_view what) {
    if (a == b) return;
    std::fprintf(stderr, "fuzz check failed: %.*s\n  first:  %s\n  second: %s\n", static_cast<int>(what.size()),
                 what.data(), shown(a).c_str(), shown(b).c_str());
    std::abort();
}

}  // namespace brimvale::fuzz
