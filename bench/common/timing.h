#pragma once

#include <functional>

namespace brimvale::bench {

/// Median wall time in seconds of `runs` calls of `work`.
[[nodiscard]] double median_seconds(int runs, const std::function<void()>& work);

}  // namespace brimvale::bench
