#include "companion/engine.h"

#include "base/path_text.h"
#include "combat/line.h"
#include "companion/encounter.h"
#include "companion/game_paths.h"
#include "companion/live.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace brimvale::companion {
namespace {

std::int64_t idle_ms_of(std::uint64_t seconds) {
    constexpr std::uint64_t k_max_seconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1000;
    return static_cast<std::int64_t>(std::min(seconds, k_max_seconds)) * 1000;
}

std::chrono::seconds idle_of(std::uint64_t seconds) {
    using Rep = std::chrono::seconds::rep;
    return std::chrono::seconds(static_cast<Rep>(std::min<std::uint64_t>(seconds, std::numeric_limits<Rep>::max())));
}

/// Hands the buffered raw lines to the first pull that one summarizer call closed.
void stash_closed(CompanionAgent& agent, const std::vector<combat::PullSummary>& closed) {
    if (!agent.raw_capture || closed.empty() || agent.raw_lines.empty()) return;
    stash_raw_log(agent.raw_lines, agent.pending_raw_logs, combat::pull_id(closed.front()));
}

void append_closed(CompanionAgent& agent, std::vector<combat::PullSummary> closed,
                   std::vector<combat::PullSummary>& finished) {
    stash_closed(agent, closed);
    for (combat::PullSummary& summary : closed) finished.push_back(std::move(summary));
}

bool holds_closable_pull(const combat::PullSummarizer& summarizer) {
    return summarizer.has_ended_encounter() || summarizer.has_combat_pull();
}

void switch_combat_log(CompanionAgent& agent, const std::filesystem::path& path,
                       std::vector<combat::PullSummary>& finished, const EngineClock& clock) {
    poll_combat_log(agent, finished, clock);
    append_closed(agent, agent.summarizer.flush(), finished);
    // The log found at start-up holds fights already over: only what follows is read, also
    // when it opens only at a later tick. A log found later is the game's new one.
    const bool from_end = !agent.first_log_seen || agent.unopened_startup_log == path;
    agent.unopened_startup_log.reset();
    std::optional<combat::LogTailer> tailer;
    if (!from_end) {
        tailer = combat::LogTailer::from_start(path);
    } else if (auto opened = combat::LogTailer::open(path)) {
        tailer = std::move(*opened);
    } else {
        agent.unopened_startup_log = path;
    }
    agent.output.out(
        fmt::format("[combat] reading {}{}\n", base::path_to_utf8(path), from_end ? "" : " (new session file)"));
    agent.combat_tailer = std::move(tailer);
    agent.combat_dates = {};
}

}  // namespace

std::int64_t unix_ms(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

CompanionAgent::CompanionAgent(std::uint64_t combat_idle_secs, Output& output_sink,
                               std::chrono::steady_clock::time_point created)
    : last_activity(created), idle(idle_of(combat_idle_secs)), output(output_sink) {
    summarizer.set_idle_ms(idle_ms_of(combat_idle_secs));
}

void poll_combat_log(CompanionAgent& agent, std::vector<combat::PullSummary>& finished, const EngineClock& clock) {
    if (!agent.combat_tailer) return;
    auto lines = agent.combat_tailer->poll();
    // A failed read is tried again by the next tick, since the tailer keeps its place.
    if (!lines || lines->empty()) return;
    agent.last_activity = clock.monotonic;
    const std::int64_t now = unix_ms(clock.wall);

    // The batch's last line, dated as if it came next, sets the clock offset before any line is
    // fed. Dates without a year (older clients) take the year nearest the line before them, the
    // first line's the year nearest the wall clock. The lines are read into storage kept from
    // tick to tick.
    combat::CombatLine& line = agent.line;
    if (line.read_near(lines->back(), agent.combat_dates.near_ms(now))) note_clock_offset(agent.tracker, line, now);

    for (const std::string_view text : *lines) {
        const bool read = agent.combat_dates.read(text, now, line);
        if (read) {
            agent.analyzer.on_line(line.fields(), line.at_ms());
            on_combat_line(agent.tracker, line, agent.analyzer.my_guid(), now);
        }
        if (agent.raw_capture) {
            const KeepAll keep = holds_closable_pull(agent.summarizer) ? KeepAll::Yes : KeepAll::No;
            agent.raw_lines.push(std::string(text), keep);
        }
        if (read) append_closed(agent, agent.summarizer.feed_line(line), finished);
    }
}

std::vector<combat::PullSummary> combat_tick(CompanionAgent& agent,
                                             const std::optional<std::filesystem::path>& combat_log,
                                             const EngineClock& clock) {
    std::vector<combat::PullSummary> finished;
    if (combat_log && (!agent.combat_tailer || agent.combat_tailer->path() != *combat_log)) {
        switch_combat_log(agent, *combat_log, finished, clock);
    }
    agent.first_log_seen = true;
    poll_combat_log(agent, finished, clock);

    // A monotonic clock that went backwards counts as no time passed.
    const auto quiet = clock.monotonic > agent.last_activity ? clock.monotonic - agent.last_activity
                                                             : std::chrono::steady_clock::duration::zero();
    if (holds_closable_pull(agent.summarizer) && !agent.summarizer.has_encounter() && quiet >= agent.idle) {
        append_closed(agent, agent.summarizer.flush(), finished);
    }

    if (!agent.acl_warned && agent.summarizer.advanced_seen() == false) {
        agent.acl_warned = true;
        agent.output.out(
            "[combat] Advanced Combat Logging looks OFF: turn it on in System > Network (the Brimvale addon does this "
            "at login)\n");
    }
    return finished;
}

void CompanionAgent::tick(const TickInputs& inputs, const EngineClock& clock) {
    std::vector<combat::PullSummary> finished = combat_tick(*this, latest_combat_log(inputs.flavors), clock);
    const std::optional<std::filesystem::path> chat_log = latest_chat_log(inputs.flavors);
    const auto& zone = analyzer.zone();
    tracker.leveling.in_instance = zone && zone->difficulty_id > 0;
    const std::int64_t now = unix_ms(clock.wall);
    (void)chat_tick(tracker, chat_log, now);
    push_live(*this, inputs.client, inputs.token, now);
    if (!inputs.combat_enabled) return;  // finished pulls are dropped, not kept for later
    const UploadTarget target{inputs.client, inputs.token, inputs.outbox, output, clock.wall};
    // Pulls left waiting by an earlier run are found in the outbox.
    retry.load(inputs.outbox);
    for (const combat::PullSummary& summary : finished) {
        upload_pull(*this, summary, inputs.label, target, clock.monotonic);
    }
    retry_waiting_pulls(*this, target, clock.monotonic);
}

}  // namespace brimvale::companion
