#pragma once

#include <cstddef>

namespace brimvale::combat::bench {

/// Calls of operator new in this program so far.
[[nodiscard]] std::size_t allocations();

}  // namespace brimvale::combat::bench
