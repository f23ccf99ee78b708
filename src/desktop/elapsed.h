#pragma once

#include <chrono>

namespace brimvale::desktop {

/// Whether `wait` or more has passed from `since` to `now`, counted in whole seconds.
[[nodiscard]] inline bool elapsed_at_least(std::chrono::steady_clock::time_point since,
                                           std::chrono::steady_clock::time_point now, std::chrono::seconds wait) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - since) >= wait;
}

}  // namespace brimvale::desktop
