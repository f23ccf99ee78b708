#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace brimvale::fuzz {

/// Ends the run as a finding when `holds` is false; libFuzzer keeps the input that led here.
inline void check(bool holds, std::string_view what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

/// As `check` for two texts that must be equal; prints the start of both when they are not.
inline void check_equal(std::string_view a, std::string_view b, std::string_view what) {
    if (a == b) return;
    constexpr int shown = 2000;
    std::fprintf(stderr, "fuzz check failed: %.*s\n  first:  %.*s\n  second: %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(std::min<std::size_t>(a.size(), shown)), a.data(),
                 static_cast<int>(std::min<std::size_t>(b.size(), shown)), b.data());
    std::abort();
}

}  // namespace brimvale::fuzz
