#include "desktop/sync_worker.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "client/device.h"
#include "companion/config.h"
#include "companion/consent.h"
#include "companion/game_paths.h"
#include "companion/outbox.h"
#include "companion/state_sync.h"
#include "desktop/addon_install.h"
#include "desktop/elapsed.h"
#include "desktop/shell.h"
#include "desktop/spawn.h"
#include "roster/group_snapshot.h"
#include "update/log.h"

namespace brimvale::desktop {
namespace fs = std::filesystem;
using std::chrono::steady_clock;
using std::chrono::system_clock;

namespace {

constexpr std::chrono::seconds k_link_check_interval{300};
constexpr std::chrono::seconds k_flavor_refresh_interval{15};
constexpr std::chrono::seconds k_change_debounce{2};
constexpr std::chrono::seconds k_sync_interval{60};
/// A change under an unchanged modification time (FAT and network mounts keep coarse or stale
/// times) is still sent within this time.
constexpr std::chrono::minutes k_full_sync_interval{15};
constexpr std::size_t k_upload_rows = 8;

/// Whole seconds from `since` to `now`: 59.9 s are not yet 60 s.
/// A link check that could not learn the account is tried again this soon.
constexpr std::chrono::seconds k_failed_link_retry{15};
/// While the service is out, the link check is what sees it back when nothing else is sent.
constexpr std::chrono::seconds k_outage_recheck{5};

/// The account name; none without a token or a client.
std::expected<std::optional<std::string>, client::ClientError> fetch_account(
    const std::expected<client::ApiClient, std::string>& client, const std::optional<std::string>& token) {
    if (!token || !client) return std::nullopt;
    return client::fetch_account_name(*client, *token);
}

bool server_failing(const client::ClientError& error) {
    return error.kind == client::ClientError::Kind::Server && error.status >= 500;
}

}  // namespace

SavedVariablesFingerprint saved_variables_fingerprint(const std::vector<setup::FlavorDir>& flavors) {
    SavedVariablesFingerprint fingerprint;
    for (const auto& flavor : flavors) {
        for (auto& path : companion::flavor_saved_variables_files(flavor)) {
            std::error_code ec;
            const auto time = fs::last_write_time(path, ec);
            fingerprint.emplace_back(std::move(path), ec ? std::nullopt : std::optional(time));
        }
    }
    return fingerprint;
}

std::string character_label(const snapshot::Snapshot& snapshot) {
    return fmt::format("{}-{}", snapshot.character.name, snapshot.character.realm);
}

std::expected<std::unique_ptr<SyncWorker>, std::string> SyncWorker::open(
    const companion::ContextOptions& options, std::shared_ptr<SharedStatus> status, companion::Output& output,
    steady_clock::time_point start, std::shared_ptr<platform::CredentialStore> credentials) {
    auto context = companion::open_app_context(options, std::move(credentials));
    if (!context) return std::unexpected(context.error());
    return std::make_unique<SyncWorker>(std::move(*context), std::move(status), output, start);
}

SyncWorker::SyncWorker(companion::AppContext context, std::shared_ptr<SharedStatus> status, companion::Output& output,
                       steady_clock::time_point start)
    : m_context(std::move(context)),
      m_status(std::move(status)),
      m_output(output),
      m_sync_state(companion::SyncState::load(m_context.config_dir)),
      m_agent(companion::combat_idle_time(m_context.config.combat_idle_secs).count(), output, start),
      m_change_pending_since(start),
      m_last_sync(start),
      m_last_full_sync(start) {}

void SyncWorker::pass(steady_clock::time_point now, system_clock::time_point wall) {
    reload_settings(wall);
    if (link_check_due(now)) check_link(now);
    if (!m_last_flavor_refresh || elapsed_at_least(*m_last_flavor_refresh, now, k_flavor_refresh_interval)) {
        m_flavors = companion::installed_flavors(m_context);
        m_last_flavor_refresh = now;
    }
    note_changes(now);
    const std::optional<std::string> label = read_newest_snapshot();
    sync_state(now);
    tick(label, now, wall);
    report(label, wall);
}

void SyncWorker::reload_settings(system_clock::time_point wall) {
    // A file broken meanwhile keeps the settings read last in force.
    (void)companion::reload_config(m_context);
    const auto& problem = m_context.settings_problem;
    // Named once, as the console program names it; this program has no console, so in app.log.
    if (problem && !m_settings_problem_logged) {
        std::string warning = problem->warning();
        if (warning.ends_with('\n')) warning.pop_back();
        update::append_app_log(m_context.config_dir, "settings", warning, unix_time_secs(wall));
    }
    m_settings_problem_logged = problem.has_value();
}

bool SyncWorker::link_check_due(steady_clock::time_point now) const {
    if (!m_status->read([](const StatusSnapshot& status) { return status.link_checked; })) return true;
    if (!m_last_link_check) return true;
    // Unlinked there is no request to see the service back by, and nothing to check so soon.
    const bool outage = m_service_out && m_token;
    const auto wait = outage ? k_outage_recheck : m_link_check_failed ? k_failed_link_retry : k_link_check_interval;
    return elapsed_at_least(*m_last_link_check, now, wait);
}

std::expected<client::ApiClient, std::string> SyncWorker::service_client() {
    auto client = companion::api_client(m_context);
    if (!client) return client;
    // The clients live only within a pass, on this thread.
    client->listen([this, status = m_status](const client::ClientError* network_error) {
        m_service_out = network_error != nullptr;
        status->update([&](StatusSnapshot& record) {
            if (network_error) {
                record.server_problem = fmt::format("server: {}", network_error->to_string());
            } else {
                record.server_problem.reset();
            }
        });
    });
    return client;
}

void SyncWorker::check_link(steady_clock::time_point now) {
    m_last_link_check = now;
    // The window waits for the first check while it runs, however long the keyring or the
    // service takes to answer.
    std::uint64_t generation = 0;
    m_status->update([&](StatusSnapshot& status) {
        status.link_check_running = true;
        generation = status.link_generation;
    });
    auto token = companion::saved_token(m_context);
    // A credential store that cannot be read counts as no token: not linked.
    m_token = token ? std::move(*token) : std::nullopt;
    const auto account = fetch_account(service_client(), m_token);
    m_link_check_failed = !account.has_value();
    if (!account && server_failing(account.error())) m_service_out = true;
    // Fetched before the lock: no request runs while the status is locked.
    std::optional<companion::ImproveStatus> improve;
    if (account) {
        const auto fetched = companion::improve_status(m_context);
        improve = fetched ? *fetched : companion::ImproveStatus::Unknown;
    }
    m_status->update([&](StatusSnapshot& status) {
        status.link_check_running = false;
        // A recheck asked for meanwhile (a link, an unlink, a new server) may have changed the
        // answer: the next pass asks again.
        if (status.link_generation != generation) return;
        status.link_checked = true;
        if (!account) {
            status.server_problem = fmt::format("server: {}", account.error().to_string());
            status.token_unconfirmed = m_token.has_value();
            return;
        }
        status.account = *account;
        status.token_unconfirmed = false;
        status.server_problem.reset();
        status.message.reset();
        status.improve = *improve;
    });
}

void SyncWorker::note_changes(steady_clock::time_point now) {
    // Over the flavour list of the last refresh: a detection every pass would read a Wine
    // prefix's registry files each second.
    auto fingerprint = saved_variables_fingerprint(m_flavors);
    if (fingerprint == m_fingerprint) return;
    m_fingerprint = std::move(fingerprint);
    m_change_pending_since = now;
}

std::optional<std::string> SyncWorker::read_newest_snapshot() {
    if (m_newest_fingerprint != m_fingerprint || m_newest_flavors != m_flavors) {
        m_newest = companion::latest_snapshot(m_context, m_output, m_lua);
        m_newest_fingerprint = m_fingerprint;
        m_newest_flavors = m_flavors;
    }
    if (!m_newest) return std::nullopt;
    companion::observe_snapshot(m_agent.tracker, *m_newest);
    return character_label(*m_newest);
}

void SyncWorker::sync_state(steady_clock::time_point now) {
    const bool due = (m_change_pending_since && elapsed_at_least(*m_change_pending_since, now, k_change_debounce)) ||
                     elapsed_at_least(m_last_sync, now, k_sync_interval);
    const bool linked = m_status->read([](const StatusSnapshot& status) { return status.account.has_value(); });
    if (!due || !linked || m_context.config.paused || !m_token) return;
    if (!m_change_pending_since && m_synced_fingerprint == m_fingerprint &&
        !elapsed_at_least(m_last_full_sync, now, k_full_sync_interval)) {
        m_last_sync = now;
        return;
    }
    const auto client = service_client();
    if (!client) return;
    m_last_sync = now;
    m_last_full_sync = now;
    const auto result = companion::run_state_sync(m_context, *client, *m_token, m_sync_state, m_output, m_lua);
    if (result.kind == companion::SyncRunResult::Kind::Unauthorized) force_link_recheck(*m_status);
    m_synced_fingerprint.reset();
    if (result.kind == companion::SyncRunResult::Kind::Done && result.not_stored == 0) {
        m_synced_fingerprint = m_fingerprint;
    }
    // A rate limit is not waited out here: the next attempt follows the due rule.
    m_change_pending_since.reset();
}

void SyncWorker::tick(const std::optional<std::string>& label, steady_clock::time_point now,
                      system_clock::time_point wall) {
    const bool linked = m_status->read([](const StatusSnapshot& status) { return status.account.has_value(); });
    const companion::Config& config = m_context.config;
    if (!linked || config.paused || !m_token) return;
    const auto client = service_client();
    if (!client) return;
    m_agent.raw_capture = config.raw_logs_enabled && config.combat_enabled;
    const fs::path outbox = companion::outbox_dir(m_context.config_dir);
    const companion::TickInputs inputs{
        .flavors = m_flavors,
        .client = *client,
        .token = *m_token,
        .label = label,
        .outbox = outbox,
        .combat_enabled = config.combat_enabled,
    };
    m_agent.tick(inputs, companion::EngineClock{now, wall});
}

void SyncWorker::report(const std::optional<std::string>& label, system_clock::time_point wall) {
    std::vector<std::string> flavors;
    for (const auto& flavor : m_flavors) flavors.push_back(flavor.flavor);
    auto group = roster::group_snapshot(m_agent.analyzer, companion::unix_ms(wall));
    auto uploads = m_uploads.list(companion::outbox_dir(m_context.config_dir), k_upload_rows, wall);
    const companion::Config& config = m_context.config;
    m_status->update([&](StatusSnapshot& status) {
        status.worker_ran = true;
        status.paused = config.paused;
        status.combat_enabled = config.combat_enabled;
        status.raw_logs_enabled = config.raw_logs_enabled;
        status.character = label;
        status.flavors = std::move(flavors);
        status.group = std::move(group);
        status.uploads = std::move(uploads);
        status.upload_problem = m_uploads.problem();
        status.upload_unanswered = m_uploads.problem_unanswered();
    });
}

AppLogOutput::AppLogOutput(fs::path folder, std::function<system_clock::time_point()> wall_now)
    : m_folder(std::move(folder)), m_wall_now(std::move(wall_now)) {}

void AppLogOutput::out(std::string_view text) { write(text); }

void AppLogOutput::err(std::string_view text) { write(text); }

void AppLogOutput::write(std::string_view text) {
    const std::uint64_t now = unix_time_secs(m_wall_now());
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (end > 0) update::append_app_log(m_folder, "sync", text.substr(0, end), now);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

void run_sync_worker(companion::ContextOptions options, std::shared_ptr<SharedStatus> status,
                     std::shared_ptr<WindowHandle> window) {
    // A worker that cannot start checks nothing: the window no longer waits for its check.
    const auto give_up = [&] { status->update([](StatusSnapshot& record) { record.link_check_running = false; }); };
    // The desktop program has no console: what the engine and the state sync say goes to
    // "app.log" of the settings folder, and the window shows what it needs from the records.
    const auto context = companion::open_app_context(options);
    if (!context) {
        give_up();
        return;
    }
    AppLogOutput output(context->config_dir, [] { return system_clock::now(); });
    auto worker = SyncWorker::open(options, status, output, steady_clock::now());
    if (!worker) {
        give_up();
        return;
    }
    for (;;) {
        (*worker)->pass(steady_clock::now(), system_clock::now());
        window->request_repaint(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void start_sync_worker(const companion::ContextOptions& options, std::shared_ptr<SharedStatus> status,
                       std::shared_ptr<WindowHandle> window) {
    status->update([](StatusSnapshot& record) { record.link_check_running = true; });
    spawn_detached([options, status = std::move(status), window = std::move(window)] {
        run_sync_worker(options, status, window);
    });
}

}  // namespace brimvale::desktop
