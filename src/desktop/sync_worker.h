#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "companion/context.h"
#include "companion/engine.h"
#include "companion/output.h"
#include "companion/sync_state.h"
#include "desktop/status.h"
#include "desktop/uploads.h"
#include "luatable/parse.h"
#include "setup/detect.h"
#include "snapshot/records.h"

namespace brimvale::desktop {

class WindowHandle;

/// The saved-variables files of the flavour folders in listing order, each with its
/// modification time (none when its metadata cannot be read). Sizes are not part of it.
using SavedVariablesFingerprint =
    std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::file_time_type>>>;
[[nodiscard]] SavedVariablesFingerprint saved_variables_fingerprint(const std::vector<setup::FlavorDir>& flavors);

/// "{name}-{realm}" of a snapshot's character.
[[nodiscard]] std::string character_label(const snapshot::Snapshot& snapshot);

/// The desktop program's background loop, one `pass` a second: it re-reads the settings, checks
/// the link when due (every 5 s while the service is out and a token is kept, so that its return
/// shows), refreshes the flavour folders every 15 s, runs the state sync 2 s after a
/// saved-variables change (or every 60 s, unless the last one left nothing to upload, no file
/// changed since and the files were read less than 15 minutes ago) and one engine tick while
/// linked and not paused, and reports through `SharedStatus`. It owns the engine and the sync
/// state.
class SyncWorker {
public:
    /// Opens the worker's own context; the error when the settings folder cannot be opened.
    [[nodiscard]] static std::expected<std::unique_ptr<SyncWorker>, std::string> open(
        const companion::ContextOptions& options, std::shared_ptr<SharedStatus> status, companion::Output& output,
        std::chrono::steady_clock::time_point start,
        std::shared_ptr<platform::CredentialStore> credentials = nullptr);

    /// One pass at the given times.
    void pass(std::chrono::steady_clock::time_point now, std::chrono::system_clock::time_point wall);

    SyncWorker(companion::AppContext context, std::shared_ptr<SharedStatus> status, companion::Output& output,
               std::chrono::steady_clock::time_point start);

private:
    /// Re-reads "companion.json"; a broken one is named in "app.log" once.
    void reload_settings(std::chrono::system_clock::time_point wall);
    void check_link(std::chrono::steady_clock::time_point now);
    [[nodiscard]] bool link_check_due(std::chrono::steady_clock::time_point now) const;
    /// A client of the configured origin whose requests report whether the service was reached.
    [[nodiscard]] std::expected<client::ApiClient, std::string> service_client();
    void note_changes(std::chrono::steady_clock::time_point now);
    [[nodiscard]] std::optional<std::string> read_newest_snapshot();
    void sync_state(std::chrono::steady_clock::time_point now);
    void tick(const std::optional<std::string>& label, std::chrono::steady_clock::time_point now,
              std::chrono::system_clock::time_point wall);
    void report(const std::optional<std::string>& label, std::chrono::system_clock::time_point wall);

    companion::AppContext m_context;
    std::shared_ptr<SharedStatus> m_status;
    companion::Output& m_output;
    companion::SyncState m_sync_state;
    companion::CompanionAgent m_agent;
    std::optional<std::string> m_token;
    std::vector<setup::FlavorDir> m_flavors;
    std::optional<std::chrono::steady_clock::time_point> m_last_link_check;
    /// The last link check could not learn the account.
    bool m_link_check_failed = false;
    /// The last request had no answer, or the last link check a server error: while a token is
    /// kept, the link is checked again within seconds, so that the service's return shows.
    bool m_service_out = false;
    std::optional<std::chrono::steady_clock::time_point> m_last_flavor_refresh;
    SavedVariablesFingerprint m_fingerprint;
    std::optional<std::chrono::steady_clock::time_point> m_change_pending_since;
    std::chrono::steady_clock::time_point m_last_sync;
    /// The last sync that read the files.
    std::chrono::steady_clock::time_point m_last_full_sync;
    /// The fingerprint the last state sync started from, when it left nothing to upload: a
    /// sync over the same files would plan nothing, so the files are not read for it.
    std::optional<SavedVariablesFingerprint> m_synced_fingerprint;
    /// The newest snapshot, with the fingerprint and flavours it was read from: the files are
    /// parsed again only when one of those changed.
    std::optional<snapshot::Snapshot> m_newest;
    std::optional<SavedVariablesFingerprint> m_newest_fingerprint;
    std::vector<setup::FlavorDir> m_newest_flavors;
    RecentUploads m_uploads;
    bool m_settings_problem_logged = false;
    /// This thread's reader of the saved-variables files, which it reads again and again.
    luatable::LuaReader m_lua;
};

/// The worker's output: every line goes into "app.log" of the settings folder with the tag
/// "sync", since the desktop program has no console to print to.
class AppLogOutput final : public companion::Output {
public:
    AppLogOutput(std::filesystem::path folder, std::function<std::chrono::system_clock::time_point()> wall_now);
    void out(std::string_view text) override;
    void err(std::string_view text) override;

private:
    void write(std::string_view text);
    std::filesystem::path m_folder;
    std::function<std::chrono::system_clock::time_point()> m_wall_now;
};

/// The worker's thread body: opens the worker (ending silently when it cannot, with no check
/// under way), then runs a pass, asks the window for a frame within 50 ms and sleeps 1 s, for
/// as long as the process runs.
void run_sync_worker(companion::ContextOptions options, std::shared_ptr<SharedStatus> status,
                     std::shared_ptr<WindowHandle> window);

/// Starts `run_sync_worker` on a thread of its own. Its first pass checks the link, so that
/// check counts as under way from now: the window waits for it also while the thread is slow
/// to get to it.
void start_sync_worker(const companion::ContextOptions& options, std::shared_ptr<SharedStatus> status,
                       std::shared_ptr<WindowHandle> window);

}  // namespace brimvale::desktop
