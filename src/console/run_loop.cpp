/*
 * Keeps the companion running: `cmd_run` prepares client, token, watcher and sync state once, then
 * `loop` makes pass after pass until an error, or a single pass with `once`. The watcher's
 * callback only puts a signal into a channel and never touches `Run`. The loop turns signals into
 * the time of the last change, and that time or the periodic interval makes a state sync due. Each
 * unpaused pass of a lasting run ends its work with an engine tick, which gets the character label
 * the last sync found.
 */
#include "console/run_loop.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/folder_listing.h"
#include "base/path_text.h"
#include "client/device.h"
#include "companion/config.h"
#include "companion/context.h"
#include "companion/engine.h"
#include "companion/game_paths.h"
#include "companion/outbox.h"
#include "companion/output.h"
#include "companion/state_sync.h"
#include "companion/sync_state.h"
#include "console/commands.h"
#include "luatable/parse.h"

namespace brimvale::console {

using namespace companion;
namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

/// The loop's timers and what it last reported.
struct LoopState {
    // Empty when no change waits for a sync. Each new signal moves it forward, so a burst of
    // writes ends in one sync: signals at 0 s and 1.5 s make it due at 3.5 s.
    std::optional<steady_clock::time_point> changed_at;
    steady_clock::time_point synced_at;
    // "name-realm" of the latest snapshot, say "Mira-Stormfen"; empty until a sync has found one.
    std::optional<std::string> label;
    bool last_paused = false;
};

/// Whole seconds of monotonic time from `since` to `now`: 59.9 s are not yet 60 s.
bool at_least(steady_clock::time_point since, steady_clock::time_point now, std::chrono::seconds wait) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - since) >= wait;
}

// The interval counts even while changes keep coming: without it, a file written every second
// would restart the debounce each time and never be synced.
bool sync_due(const LoopState& state, steady_clock::time_point now) {
    if (state.changed_at && at_least(*state.changed_at, now, k_change_debounce)) return true;
    return at_least(state.synced_at, now, k_sync_interval);
}

/// The stored token, linking first when there is none.
std::expected<std::string, std::string> token_or_link(const AppContext& context, Output& output,
                                                      const client::PollTiming& poll_timing) {
    // Two layers: an error means the token could not be read, an empty value that none is stored.
    // Only the second starts linking.
    auto token = saved_token(context);
    if (!token) return std::unexpected(token.error());
    if (*token) return std::move(**token);
    output.out("Not linked yet: starting `link`.\n");
    if (auto linked = cmd_link(context, output, poll_timing); !linked) return std::unexpected(linked.error());
    // `cmd_link` hands back no token, so it is read from the store again.
    token = saved_token(context);
    if (!token) return std::unexpected(token.error());
    if (!*token) return std::unexpected(std::string("linking did not store a token"));
    return std::move(**token);
}

/// The account folders of a flavour in name order; a missing or unreadable folder has none.
std::vector<fs::path> account_folders(const setup::FlavorDir& flavor) {
    std::vector<fs::path> accounts;
    for (const auto& entry : base::list_folder(flavor.path / "WTF" / "Account")) accounts.push_back(entry.path());
    std::ranges::sort(accounts);
    return accounts;
}

// Runs once, at start-up: an account folder that appears later is not watched during this run.
void watch_saved_variables(platform::DirWatcher& watcher, const std::vector<setup::FlavorDir>& flavors,
                           Output& output) {
    for (const auto& flavor : flavors) {
        for (const auto& account : account_folders(flavor)) {
            const fs::path folder = account / "SavedVariables";
            std::error_code ec;
            if (!fs::is_directory(folder, ec)) continue;
            // A folder that cannot be watched is still covered by the periodic sync.
            if (watcher.watch(folder)) output.out(fmt::format("watching {}\n", base::path_to_utf8(folder)));
        }
        if (flavor_saved_variables_files(flavor).empty()) {
            output.out(fmt::format(
                "{}: no Brimvale data yet (install the addon: `brimvale-companion install-addon`, then log in)\n",
                flavor.folder));
        }
    }
}

/// Everything that lives for the whole run.
struct Run {
    AppContext& context;
    Output& output;
    RunTimer& timer;
    client::ApiClient client;
    std::string token;
    std::vector<setup::FlavorDir> flavors;
    SyncState sync_state;
    CompanionAgent agent;
    LoopState state;
    /// Each sync reads the same files again: their reading reuses the memory of the last.
    luatable::LuaReader lua;
};

/// One state sync; an error only when the server refused the token.
std::expected<void, std::string> sync_pass(Run& run) {
    // Taken before the work, so the interval runs from start to start: after a sync of 10 s the
    // next is due 50 s later. It also moves when the sync fails, which keeps the loop from
    // retrying on every pass.
    run.state.synced_at = run.timer.now();
    if (const auto latest = latest_snapshot(run.context, run.output, run.lua)) {
        observe_snapshot(run.agent.tracker, *latest);
        run.state.label = fmt::format("{}-{}", latest->character.name, latest->character.realm);
    } else {
        // Without a snapshot the old label must go, or later ticks would still pass on a character
        // that is no longer found.
        run.state.label.reset();
    }
    const SyncRunResult result =
        run_state_sync(run.context, run.client, run.token, run.sync_state, run.output, run.lua);
    switch (result.kind) {
        case SyncRunResult::Kind::Unauthorized:
            return std::unexpected(std::string("the server rejected the token (revoked?): run `link` again"));
        case SyncRunResult::Kind::RateLimited: {
            // Capped before the conversion: seconds past the signed range would wrap to a negative sleep.
            const auto cap = static_cast<std::uint64_t>(k_max_rate_limit_sleep.count());
            // Blocks the whole loop, ticks included. `synced_at` dates from before the sleep, so
            // after 60 s or more the next sync is due at once, while after 10 s it still has the
            // rest of the interval to wait.
            run.timer.sleep(std::chrono::seconds(static_cast<std::int64_t>(std::min(result.retry_after_secs, cap))));
            break;
        }
        case SyncRunResult::Kind::Done: break;
    }
    // Drops only changes known before this sync. Those signalled during it or the sleep are still
    // in the channel, and the next wait turns them into a new `changed_at`.
    run.state.changed_at.reset();
    return {};
}

void tick_pass(Run& run) {
    const Config& config = run.context.config;
    // Set again on every tick, so a setting changed during the run takes effect. Raw capture needs
    // both switches: with combat off it stays off, whatever the raw-log switch says.
    run.agent.raw_capture = config.combat_enabled && config.raw_logs_enabled;
    const fs::path outbox = outbox_dir(run.context.config_dir);
    const TickInputs inputs{
        .flavors = run.flavors,
        .client = run.client,
        .token = run.token,
        .label = run.state.label,
        .outbox = outbox,
        .combat_enabled = config.combat_enabled,
    };
    run.agent.tick(inputs, EngineClock{run.timer.now(), run.timer.wall_now()});
}

// The order within a pass matters: settings first, so that a pause applies to this very pass; then
// the sync, so that the tick gets a fresh label; the wait last, so that `once` returns without it.
std::expected<void, std::string> loop(Run& run, Receiver<Signal>& signals, bool once) {
    for (bool first = true;; first = false) {
        // A file broken meanwhile keeps the settings read last in force; it is named once.
        if (const auto broken = reload_config(run.context)) run.output.err(broken->warning());
        const bool paused = run.context.config.paused;
        // `last_paused` starts as false, so a run that starts paused says so on its first pass,
        // and one that starts unpaused prints nothing.
        if (paused != run.state.last_paused) {
            run.output.out(paused ? "paused: nothing is uploaded\n" : "resumed\n");
            run.state.last_paused = paused;
        }
        // The single pass of `once` counts as due.
        if (!paused && ((once && first) || sync_due(run.state, run.timer.now()))) {
            // A refused token ends the run here, before the tick could use it. While paused this
            // is skipped even with `once`, and a pending `changed_at` is kept, so the sync follows
            // on resuming.
            if (auto synced = sync_pass(run); !synced) return synced;
        }
        if (once) return {};
        if (!paused) tick_pass(run);
        // Returns early on a signal, so changes are noted at once; without one, the timeout still
        // brings the next tick and due check.
        if (run.timer.wait_for_signal(signals, k_pass_wait)) {
            while (signals.try_receive()) {
            }
            // The signals queued up so far were drained above, so they count as one change, dated
            // now.
            run.state.changed_at = run.timer.now();
        }
    }
}

}  // namespace

// The monotonic clock: setting the computer's time neither triggers nor delays a sync.
steady_clock::time_point SystemRunTimer::now() { return steady_clock::now(); }

std::chrono::system_clock::time_point SystemRunTimer::wall_now() { return std::chrono::system_clock::now(); }

void SystemRunTimer::sleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

bool SystemRunTimer::wait_for_signal(Receiver<Signal>& signals, std::chrono::milliseconds timeout) {
    return signals.receive_for(timeout).has_value();
}

std::expected<std::unique_ptr<platform::DirWatcher>, std::string> open_watcher(Sender<Signal> signals) {
    // A lost delivery only means the receiving loop has ended.
    return platform::open_dir_watcher([signals = std::move(signals)] { (void)signals.send(Signal{}); });
}

// The timer lives in this frame, which outlasts the loop that refers to it.
std::expected<void, std::string> cmd_run(AppContext& context, Output& output, bool once) {
    SystemRunTimer timer;
    return cmd_run(context, output, once, timer, client::PollTiming::real());
}

std::expected<void, std::string> cmd_run(AppContext& context, Output& output, bool once, RunTimer& timer,
                                         const client::PollTiming& poll_timing) {
    auto client = api_client(context);
    if (!client) return std::unexpected(client.error());
    auto token = token_or_link(context, output, poll_timing);
    if (!token) return std::unexpected(token.error());
    // Declared before the watcher, so it is destroyed after it: the watcher's callback sends into
    // this channel.
    auto channel = make_channel<Signal>();
    auto watcher = open_watcher(channel.sender);
    if (!watcher) return std::unexpected(fmt::format("file watcher: {}", watcher.error()));
    auto flavors = installed_flavors(context);
    watch_saved_variables(**watcher, flavors, output);
    auto sync_state = SyncState::read(context.config_dir);
    if (sync_state.broken) output.err(sync_state.broken->warning());
    const auto started = timer.now();
    // Client, token and flavours are fixed from here on, and so is the combat idle time, which is
    // given to the agent only here; a later change of that setting needs a new start.
    Run run{
        .context = context,
        .output = output,
        .timer = timer,
        .client = std::move(*client),
        .token = std::move(*token),
        .flavors = std::move(flavors),
        .sync_state = std::move(sync_state.value),
        .agent = CompanionAgent(combat_idle_time(context.config.combat_idle_secs).count(), output, started),
        .state = LoopState{.changed_at = started, .synced_at = started, .label = std::nullopt, .last_paused = false},
        .lua = {},
    };
    return loop(run, channel.receiver, once);
}

}  // namespace brimvale::console
