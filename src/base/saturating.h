#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

// Integer steps for times and counters that come from outside: none of them may overflow.
namespace brimvale::base {

[[nodiscard]] inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

[[nodiscard]] inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_add_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

/// Two's-complement addition, for the counters that wrap.
template <typename T>
[[nodiscard]] T wrapping_add(T a, T b) {
    T result{};
    __builtin_add_overflow(a, b, &result);
    return result;
}

/// to - from clamped to 0 .. limit (limit >= 0), computed without overflow.
[[nodiscard]] inline std::int64_t clamped_span(std::int64_t from, std::int64_t to, std::int64_t limit) {
    if (to <= from) return 0;
    const std::uint64_t span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    return span > static_cast<std::uint64_t>(limit) ? limit : static_cast<std::int64_t>(span);
}

/// A count as unsigned 32-bit, the largest such value for a larger count.
[[nodiscard]] inline std::uint32_t count_to_u32(std::size_t count) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace brimvale::base
