#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "companion/channel.h"
#include "platform/dir_watch.h"

namespace brimvale::client {
struct PollTiming;
}

namespace brimvale::companion {
struct AppContext;
class Output;
}  // namespace brimvale::companion

namespace brimvale::console {

using companion::AppContext;
using companion::Output;
using companion::Receiver;
using companion::Sender;
using companion::Signal;

/// How long after the last change of a saved-variables file the state sync runs.
inline constexpr std::chrono::seconds k_change_debounce{2};
/// A state sync runs at least this often.
inline constexpr std::chrono::seconds k_sync_interval{60};
/// The longest rate-limit pause, whatever the server asks for.
inline constexpr std::chrono::seconds k_max_rate_limit_sleep{600};
/// How long one pass waits for file events.
inline constexpr std::chrono::milliseconds k_pass_wait{1000};

/// The run loop's sense of time; tests give one that only pretends to wait.
class RunTimer {
public:
    virtual ~RunTimer() = default;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
    [[nodiscard]] virtual std::chrono::system_clock::time_point wall_now() = 0;
    virtual void sleep(std::chrono::seconds duration) = 0;
    /// Waits up to `timeout` for a signal; true when one came.
    [[nodiscard]] virtual bool wait_for_signal(Receiver<Signal>& signals, std::chrono::milliseconds timeout) = 0;
};

/// The system's clocks and real waiting.
class SystemRunTimer final : public RunTimer {
public:
    std::chrono::steady_clock::time_point now() override;
    std::chrono::system_clock::time_point wall_now() override;
    void sleep(std::chrono::seconds duration) override;
    bool wait_for_signal(Receiver<Signal>& signals, std::chrono::milliseconds timeout) override;
};

/// A folder watcher whose every event sends one signal into `signals`.
/// The error is the system's text.
[[nodiscard]] std::expected<std::unique_ptr<platform::DirWatcher>, std::string> open_watcher(Sender<Signal> signals);

/// `run`: links first when no token is stored, watches every account's saved-variables folder,
/// runs a state sync 2 s after the last change and at least every 60 s, and one engine tick
/// per pass while not paused. With `once` the first pass counts as due: one state sync, then
/// the end. Ends only with an error otherwise: a start-up failure or a refused token.
[[nodiscard]] std::expected<void, std::string> cmd_run(AppContext& context, Output& output, bool once);

/// The same with the clocks and the link's poll timing given.
[[nodiscard]] std::expected<void, std::string> cmd_run(AppContext& context, Output& output, bool once,
                                                       RunTimer& timer, const client::PollTiming& poll_timing);

}  // namespace brimvale::console
