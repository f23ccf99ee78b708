#pragma once

// Calls that may hang (a read of a pipe that no one writes), bounded so that a hang fails the
// test instead of stopping the run.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/thread.h"

namespace brimvale::test {

/// Runs `call` on a thread of its own and waits at most `limit` for its result; no value when
/// it took longer. A call that never returns keeps its thread until the process ends, so it
/// must not touch what the test destroys after a timeout, other than while it stays blocked.
template <class Call>
[[nodiscard]] std::optional<std::invoke_result_t<Call>> call_within(std::chrono::milliseconds limit, Call call) {
    using Result = std::invoke_result_t<Call>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    base::Thread([promise, call = std::move(call)]() mutable { promise->set_value(call()); }).detach();
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

/// Long enough for any call that does not hang, on a loaded machine and under sanitizers.
inline constexpr std::chrono::milliseconds k_hang_limit{5000};

}  // namespace brimvale::test
