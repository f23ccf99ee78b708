#pragma once

// A folder swap (platform::replace_folder) cut short at one of its steps: from that step on
// every step fails as a failing system call would, or the swap stops there as a kill (a crash,
// a power loss) would stop it.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/folder_swap.h"

namespace brimvale::test {

/// Thrown from the step where a swap stops; the test catches it where the program would die.
struct SwapStopped {};

class SwapFault {
public:
    enum class Mode { Fail, Stop };

    /// Cuts short the swaps of this object's life at their `at`-th step, counted from 1 over
    /// every swap it sees.
    SwapFault(int at, Mode mode) {
        platform::set_swap_step_hook([this, at, mode](std::string_view step) -> std::error_code {
            if (++m_steps < at) return {};
            if (m_steps == at) m_step = step;
            if (mode == Mode::Stop) throw SwapStopped{};
            return error();
        });
    }
    /// Cuts short the swaps of this object's life at their first step named `name`.
    SwapFault(std::string name, Mode mode) {
        platform::set_swap_step_hook([this, name, mode](std::string_view step) -> std::error_code {
            if (m_step.empty() && step != name) return {};
            m_step = name;
            if (mode == Mode::Stop) throw SwapStopped{};
            return error();
        });
    }
    ~SwapFault() { platform::set_swap_step_hook({}); }
    SwapFault(const SwapFault&) = delete;
    SwapFault& operator=(const SwapFault&) = delete;

    /// The step that was cut short; empty when the swaps took fewer steps.
    [[nodiscard]] const std::string& step() const { return m_step; }

    /// The error each failing step gives.
    [[nodiscard]] static std::error_code error() { return std::make_error_code(std::errc::io_error); }

private:
    int m_steps = 0;
    std::string m_step;
};

/// Runs `run` with its swaps cut short at their `at`-th step: gives the step that was cut short
/// (empty when the swaps took fewer steps) and what `run` gave, none when it was stopped.
template <typename Run>
auto cut_short(int at, SwapFault::Mode mode, Run run) -> std::pair<std::string, std::optional<decltype(run())>> {
    SwapFault fault(at, mode);
    std::optional<decltype(run())> result;
    try {
        result.emplace(run());
    } catch (const SwapStopped&) {
    }
    return {fault.step(), std::move(result)};
}

}  // namespace brimvale::test
