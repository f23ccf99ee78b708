#pragma once

#include "combat/dater.h"
#include "combat/summarizer.h"
#include "combat/summary.h"
#include "combat/tail.h"
#include "companion/leveling_tracker.h"
#include "companion/output.h"
#include "companion/raw_logs.h"
#include "companion/retry_queue.h"
#include "roster/analyzer.h"
#include "roster/group_snapshot.h"
#include "setup/detect.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::client {
class ApiClient;
}

namespace brimvale::companion {

/// The two clocks of one tick, read by the caller.
struct EngineClock {
    /// Measures the idle time of a pull.
    std::chrono::steady_clock::time_point monotonic;
    /// Brings log times onto the system clock and stamps the uploads.
    std::chrono::system_clock::time_point wall;
};

/// Unix milliseconds of `time`; 0 before 1970.
[[nodiscard]] std::int64_t unix_ms(std::chrono::system_clock::time_point time);

/// What one tick is given besides the clocks.
struct TickInputs {
    /// The installed flavour folders, in detection order.
    const std::vector<setup::FlavorDir>& flavors;
    const client::ApiClient& client;
    std::string_view token;
    /// name-realm of the newest snapshot, for the pull reports; none when none was read.
    const std::optional<std::string>& label;
    const std::filesystem::path& outbox;
    /// Only then are finished pulls uploaded; otherwise they are dropped.
    bool combat_enabled = false;
};

/// The engine that runs while the player plays: it follows the newest combat and chat logs of
/// all flavour folders, feeds every line to the group analyzer, the leveling session, the
/// raw-line buffer and the pull summarizer, uploads finished pulls with their group reports and
/// raw logs, and pushes the live state. Created once per run and owned by one thread; every
/// problem is printed to `output` or dropped, nothing stops a tick.
struct CompanionAgent {
    /// `combat_idle_secs` is taken as given (callers apply `combat_idle_time`); `created` is the
    /// monotonic time the idle time of the first pull counts from.
    CompanionAgent(std::uint64_t combat_idle_secs, Output& output, std::chrono::steady_clock::time_point created);

    void tick(const TickInputs& inputs, const EngineClock& clock);

    roster::GroupAnalyzer analyzer;
    roster::LivePushMemo live_memo;
    LevelingTracker tracker;
    combat::PullSummarizer summarizer;
    RawLineBuffer raw_lines;
    std::deque<PendingRawLog> pending_raw_logs;
    /// Pulls whose upload failed for a reason that may pass, sent again on later ticks.
    RetryQueue retry;
    std::optional<combat::LogTailer> combat_tailer;
    /// Dates the followed combat log's lines, one after another.
    combat::LogDater combat_dates;
    /// Storage the combat lines of a poll are read into, reused from line to line.
    combat::CombatLine line;
    /// The last combat-log read that returned a line.
    std::chrono::steady_clock::time_point last_activity;
    std::chrono::seconds idle;
    /// A tick has passed the combat-log step: logs followed from now on are read from their start.
    bool first_log_seen = false;
    /// The log found at the first tick while it could not be opened: it is read from its end
    /// once it opens, unless another log became the newest meanwhile.
    std::optional<std::filesystem::path> unopened_startup_log;
    bool acl_warned = false;
    /// Capture raw lines for sharing; the caller sets it before each tick from the settings.
    bool raw_capture = false;
    Output& output;
};

/// Follows `combat_log` (switching files when another is the newest: the old one's remaining
/// lines are read and its pulls closed), reads the new lines, closes an idle pull and warns once
/// about missing advanced logging. Returns the finished pulls in the order they ended.
[[nodiscard]] std::vector<combat::PullSummary> combat_tick(CompanionAgent& agent,
                                                           const std::optional<std::filesystem::path>& combat_log,
                                                           const EngineClock& clock);

/// Reads the followed combat log once and feeds every new line; appends the pulls that ended.
void poll_combat_log(CompanionAgent& agent, std::vector<combat::PullSummary>& finished, const EngineClock& clock);

}  // namespace brimvale::companion
