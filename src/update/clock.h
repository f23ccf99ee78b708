#pragma once

#include <cstdint>
#include <functional>

namespace brimvale::update {

/// The system clock as whole seconds since 1970 (UTC); 0 when the clock is earlier.
[[nodiscard]] std::uint64_t unix_now();

/// A source of "now" in Unix seconds; tests pass a fixed one.
using UnixClock = std::function<std::uint64_t()>;

}  // namespace brimvale::update
