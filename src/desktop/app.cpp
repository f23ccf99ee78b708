/*
 * Holds the window program's state on the GUI thread and moves it forward once per frame. Each
 * `update` polls for finished background work without blocking, applies it to the settings and the
 * wizard, judges tray and close events, and then draws. Detection, unlinking, linking and the
 * consent change run elsewhere; they are given values and shared records instead of the
 * application object, and answer through a channel or those records. Toggles that change
 * "companion.json" start from a fresh read of the file, and the outcome of a save ends up in the
 * problem lines.
 */
#include "desktop/app.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "companion/config.h"
#include "companion/update_glue.h"
#include "desktop/addon_install.h"
#include "desktop/entry.h"
#include "desktop/picture.h"
#include "desktop/spawn.h"
#include "desktop/ui_settings.h"
#include "desktop/views.h"
#include "desktop/window_rules.h"
#include "setup/autostart.h"
#include "setup/install_fs.h"

namespace brimvale::desktop {
namespace {

using std::chrono::steady_clock;

// Shortest time between the starts of two unforced detection runs. `update` asks for a run on
// every frame, so without it a new scan would begin as soon as the last one ended.
constexpr std::chrono::seconds k_detection_interval{3};
/// How long a start into the tray waits for a panel to show the icon before it shows the window:
/// at login the panel often comes up after the program.
constexpr std::chrono::seconds k_tray_wait{10};
/// How long a first detection result that needs to know the link waits for the first check to
/// begin; once begun, it waits for its result.
constexpr std::chrono::seconds k_first_link_wait{10};

// Tries at most twice, first with the URL and then without it. The first error is discarded
// whatever its cause, because a folder that cannot be opened fails the second attempt too and is
// reported there. The last return dereferences the context, so it relies on `end_program` not
// coming back.
companion::AppContext open_gui_context(const std::optional<std::filesystem::path>& config_dir,
                                       const std::optional<std::string>& url,
                                       const std::shared_ptr<platform::CredentialStore>& credentials) {
    companion::ContextOptions options = desktop_context_options(config_dir);
    options.url = url;
    if (auto context = companion::open_app_context(options, credentials)) return std::move(*context);
    // A refused --url is dropped without a word.
    options.url.reset();
    auto context = companion::open_app_context(options, credentials);
    if (!context) end_program(fmt::format("config folder: {}", context.error()));
    return std::move(*context);
}

}  // namespace

// Switching off passes no program, so it needs no executable path and cannot fail for want of one.
// When switching on, the path the program was started by goes before that of the running
// executable, which is looked up only if the first is not given.
std::expected<void, std::string> set_program_autostart(bool on, const AutostartEntry& entry) {
    if (!on) return setup::set_autostart(std::nullopt);
    if (entry.program) return setup::set_autostart(*entry.program, entry.config_dir);
    auto exe = companion::running_exe();
    if (!exe) return std::unexpected(exe.error());
    return setup::set_autostart(*exe, entry.config_dir);
}

// `m_updates` must read `m_services`, not the `services` parameter, which has been moved from by
// then; this works because `m_services` is declared first. In the body, a broken "companion.json"
// is replaced before the sync worker starts, since the worker is given the same settings folder to
// open.
CompanionApp::CompanionApp(ShellContext& shell, AppStart start, AppServices services)
    : m_services(std::move(services)),
      m_config_dir(start.config_dir),
      m_window(shell.window()),
      m_status(std::make_shared<SharedStatus>()),
      m_link(std::make_shared<SharedLinkState>()),
      m_tray_events(companion::make_channel<TrayEvent>()),
      m_updates(m_services.updates, start.config_dir) {
    shell.apply_theme();
    m_context = open_gui_context(start.config_dir, start.url, m_services.credentials);
    keep_broken_settings();
    m_origin = m_context.config.url.value_or(std::string(companion::k_default_origin));
    m_services.start_sync_worker(desktop_context_options(m_config_dir), m_status, m_window);
    const UiSettings ui = load_ui_settings(m_context.config_dir);
    m_keep_in_tray = ui.keep_in_tray;
    m_tray_notice_shown = ui.tray_notice_shown;
    m_tray = m_services.build_tray(m_tray_events.sender, m_window);
    m_logo = shell.load_texture("logo", icon_from_png(logo_png()));
    m_autostart = m_services.autostart_enabled();
    if (start.start_hidden) m_show_unless_tray_by = m_services.now() + k_tray_wait;
}

// The order matters. A detection result is taken before `start_detection`, which refuses to run
// while a receiver is still held. Tray events come before `handle_close`, so that a "Quit" is
// known when the close request is judged. Drawing comes last and shows what this frame has taken.
void CompanionApp::update(Frame& frame) {
    show_unless_in_tray();
    take_detection_result();
    take_unlink_result();
    start_detection(false);
    handle_tray_events();
    refresh_tray_status();
    handle_close(frame);
    Ui& ui = frame.ui();
    if (m_notice_open) draw_tray_notice(ui);
    if (m_unlink_asked) draw_unlink_question(ui);
    m_updates.frame(m_context, ui);
    ui.central_panel([&] { main_screen(*this, ui); });
    // Results and tray events are only polled, so a window without input still needs frames to
    // notice them; this bounds the delay to about a second.
    frame.request_frame_within(std::chrono::seconds(1));
}

// The deadline is set only by a start into the tray and is cleared on either outcome, so this
// shows the window at most once and later frames return at the first line.
void CompanionApp::show_unless_in_tray() {
    if (!m_show_unless_tray_by) return;
    if (has_tray()) {
        m_show_unless_tray_by.reset();
        return;
    }
    // Without a tray at all there is nothing to wait for.
    if (m_tray && m_services.now() < *m_show_unless_tray_by) return;
    m_show_unless_tray_by.reset();
    m_window->show();
}

void CompanionApp::take_detection_result() {
    if (m_detection_rx) {
        if (auto result = m_detection_rx->try_receive()) {
            m_detection_rx.reset();
            remember_game(*result);
            m_detection = std::move(*result);
            m_detection_applied = false;
            // Only the first result sets this. Later runs can finish every few seconds, and moving
            // the time with each of them would keep pushing back the end of the ten-second wait.
            if (!m_first_detection_at) m_first_detection_at = m_services.now();
        }
    }
    // The flag starts as true, so nothing below runs before a first result and
    // `m_first_detection_at` has a value whenever `awaits_first_link_check` reads it. While the
    // link check is awaited the flag stays false, and each frame works out the setup flags again
    // from the newest status.
    if (m_detection_applied) return;
    const StatusSnapshot status = m_status->snapshot();
    const std::uint32_t flags = setup_flags(m_detection, counts_as_linked(status));
    if (awaits_first_link_check(flags, status)) return;
    m_detection_applied = true;
    apply_detection(m_wizard, flags);
}

void CompanionApp::remember_game(const DetectionResult& result) {
    if (m_context.config.wow_dir || result.installs.empty()) return;
    // Read afresh, so that a change the console program made meanwhile is not written back.
    reload_settings();
    // The fresh read may have brought in a folder that was set elsewhere; that choice goes before
    // the first install found.
    if (m_context.config.wow_dir) return;
    m_context.config.wow_dir = base::path_to_utf8(result.installs.front().root);
    save_config();
}

bool CompanionApp::awaits_first_link_check(std::uint32_t flags, const StatusSnapshot& status) const {
    constexpr std::uint32_t found = setup_bit::game | setup_bit::addon;
    // Both bits must be set for a wait. With the game found but not the addon, the masked value
    // differs from `found`, and the wizard can take its step without knowing the link.
    if (!m_wizard.pending || status.link_checked || counts_as_linked(status) || (flags & found) != found) return false;
    // A check under way ends within its own time-outs: a keyring or a service that answers late
    // must not send a linked player to the link step.
    if (status.link_check_running) return true;
    // With a first result at 100 s, frames before 110 s go on waiting for a check to begin; from
    // 110 s on the wizard takes its step without one.
    return m_services.now() - *m_first_detection_at < k_first_link_wait;
}

void CompanionApp::start_detection(bool force) {
    // Even a forced call starts nothing while a run is under way. That run keeps the game folder
    // it was started with, and a folder chosen meanwhile is used from the next run on.
    if (m_detection_rx) return;
    const auto now = m_services.now();
    // The elapsed time is cut to whole seconds before it is compared: 2.9 s counts as 2 and is too
    // early, 3.0 s is enough.
    if (!force && m_last_detection_start &&
        std::chrono::duration_cast<std::chrono::seconds>(now - *m_last_detection_start) < k_detection_interval) {
        return;
    }
    m_last_detection_start = now;
    auto channel = companion::make_channel<DetectionResult>();
    std::optional<std::filesystem::path> wow_dir;
    if (m_context.config.wow_dir) wow_dir = base::path_from_utf8(*m_context.config.wow_dir);
    // The thread gets copies and does not capture `this`, because it is detached and may outlast
    // the application object.
    spawn_detached([sender = channel.sender, detect = m_services.detect, wow_dir] {
        // A window that has gone no longer wants the result.
        (void)sender.send(detect(wow_dir));
    });
    m_detection_rx.emplace(std::move(channel.receiver));
}

void CompanionApp::handle_tray_events() {
    // Empties the queue, so that several clicks made between two frames are all handled in this
    // one, in their order.
    while (const auto event = m_tray_events.receiver.try_receive()) {
        switch (*event) {
            case TrayEvent::Open: break;  // the tray has raised the window already
            case TrayEvent::TogglePause: {
                const bool paused = m_status->read([](const StatusSnapshot& status) { return status.paused; });
                change_config([&](companion::Config& config) { config.paused = !paused; });
                break;
            }
            case TrayEvent::Quit:
                // Must be set before the close is asked for: `handle_close` passes it on, and it
                // is what tells "Quit" from the window's own close button.
                m_quitting = true;
                m_window->close();
                break;
        }
    }
}

void CompanionApp::refresh_tray_status() {
    if (!m_tray) return;
    const StatusSnapshot status = m_status->snapshot();
    // Setup is complete when the player has finished it or when the wizard stands at its last
    // step. That step does not count while the wizard is still pending, as no detection result has
    // settled it yet.
    const bool complete = m_wizard.setup_complete || (!m_wizard.pending && m_wizard.step == WizardStep::Ready);
    const TrayState state = tray_state(status, complete);
    m_tray->refresh(state.status, status.paused, state.text);
}

// Returning without `cancel_close` lets the request go through, so both other cases cancel it
// first. `ShowNotice` leaves the window visible; it is hidden once `draw_tray_notice` has its
// answer.
void CompanionApp::handle_close(Frame& frame) {
    if (!frame.close_requested()) return;
    const CloseInputs inputs{
        .quitting = m_quitting,
        .linked = m_status->read([](const StatusSnapshot& status) { return counts_as_linked(status); }),
        .has_tray = has_tray(),
        .keep_in_tray = m_keep_in_tray,
        .notice_shown = m_tray_notice_shown,
    };
    switch (close_action(inputs)) {
        case CloseAction::Close: return;
        case CloseAction::Hide:
            frame.cancel_close();
            m_window->hide();
            return;
        case CloseAction::ShowNotice:
            frame.cancel_close();
            m_notice_open = true;
            return;
    }
}

void CompanionApp::draw_tray_notice(Ui& ui) {
    ui.modal("tray-notice", [&] {
        ui.text("Brimvale is still running in the tray. Right-click its icon to quit.");
        // Escape answers as "OK" does: the notice only tells.
        if (!ui.primary_button("OK") && !ui.escape_pressed()) return;
        m_notice_open = false;
        // Set before `save_ui`, which writes the member's current value; the other way round the
        // notice would be stored as not yet shown.
        m_tray_notice_shown = true;
        save_ui();
        m_window->hide();
    });
}

void CompanionApp::draw_unlink_question(Ui& ui) {
    const auto account = m_status->read([](const StatusSnapshot& status) { return status.account; });
    ui.modal("unlink-question", [&] {
        ui.text(fmt::format("Unlink this computer from {}? Brimvale stops syncing until you link again.",
                            account.value_or("your account")));
        ui.row([&] {
            if (ui.primary_button("Unlink")) confirm_unlink(true);
            // If Escape is pressed in the same frame as "Unlink", this second call only clears the
            // question again; the unlink already started goes on.
            if (ui.button("Cancel") || ui.escape_pressed()) confirm_unlink(false);
        });
    });
}

void CompanionApp::take_unlink_result() {
    if (m_unlink_rx) {
        if (auto result = m_unlink_rx->try_receive()) {
            m_unlink_rx.reset();
            m_unlink_error = *result ? std::nullopt : std::optional(result->error());
            // Set in the same call that drops the receiver, so `unlinking` has no gap between the
            // thread's answer and the link check that follows, and no second unlink can be asked
            // for in between.
            m_unlink_awaits_check = true;
        }
    }
    if (m_unlink_awaits_check && m_status->read([](const StatusSnapshot& status) { return status.link_checked; })) {
        m_unlink_awaits_check = false;
    }
}

void CompanionApp::set_paused(bool paused) {
    change_config([&](companion::Config& config) { config.paused = paused; });
}

void CompanionApp::set_combat_enabled(bool on) {
    change_config([&](companion::Config& config) { config.combat_enabled = on; });
}

void CompanionApp::set_raw_logs_enabled(bool on) {
    change_config([&](companion::Config& config) { config.raw_logs_enabled = on; });
}

void CompanionApp::set_keep_in_tray(bool on) {
    // The new value applies at once and stays in force for this run even if writing it fails.
    m_keep_in_tray = on;
    save_ui();
}

void CompanionApp::set_autostart(bool on) {
    // A failure is not shown: the box shows the old value again.
    if (m_services.set_autostart(on)) m_autostart = on;
}

void CompanionApp::start_consent_change(bool on) {
    spawn_detached([status = m_status, on, open = context_opener()] { consent_worker(*status, on, open); });
}

void CompanionApp::open_url(std::string_view url) { m_services.open_url(url); }

void CompanionApp::open_service_page() {
    open_url(m_context.config.url.value_or(std::string(companion::k_default_origin)));
}

void CompanionApp::ask_unlink() {
    if (!unlinking()) m_unlink_asked = true;
}

// The question closes whatever the answer. A second confirmation during an unlink starts nothing,
// so `m_unlink_rx` is not replaced while its result is still to come.
void CompanionApp::confirm_unlink(bool unlink) {
    m_unlink_asked = false;
    if (!unlink || unlinking()) return;
    auto channel = companion::make_channel<std::expected<void, std::string>>();
    UnlinkJob job{.status = m_status, .window = m_window, .addons = m_detection.addons, .now = m_services.wall_now()};
    spawn_detached([sender = channel.sender, job = std::move(job), open = context_opener()] {
        // A window that has gone no longer wants the result.
        (void)sender.send(unlink_worker(job, open));
    });
    m_unlink_rx.emplace(std::move(channel.receiver));
}

void CompanionApp::run_setup_again() {
    m_wizard.setup_complete = false;
    if (!m_wizard.pending) m_wizard.step = WizardStep::FindGame;
}

void CompanionApp::set_wizard_step(WizardStep step) { m_wizard.step = step; }

void CompanionApp::finish_setup() { m_wizard.setup_complete = true; }

void CompanionApp::choose_game_folder() {
    const auto chosen = m_services.pick_folder("Where is World of Warcraft installed?");
    if (!chosen) return;
    const auto root = setup::resolve_install_root(setup::SystemInstallFs{}, *chosen);
    if (!root) {
        m_setup_notes = {fmt::format("{} has no _retail_ or _classic_era_ folder.", base::path_to_utf8(*chosen))};
        return;
    }
    m_setup_notes.clear();
    // Saves the resolved root, not the folder as picked. This must come before the forced
    // detection, which reads `wow_dir` from the context at the moment it starts.
    change_config([&](companion::Config& config) { config.wow_dir = base::path_to_utf8(*root); });
    start_detection(true);
}

// Runs on the GUI thread, so no frame is drawn until every folder is done. The notes of an earlier
// attempt are replaced, and with no folder found they end up empty. The forced detection then
// looks at the new state without waiting for the interval.
void CompanionApp::install_addon() {
    const auto account = m_status->read([](const StatusSnapshot& status) { return status.account; });
    m_setup_notes = install_addon_everywhere(m_detection, app_marker(account, m_services.wall_now()));
    start_detection(true);
}

void CompanionApp::start_link() {
    start_link_flow(LinkJob{.link = m_link, .status = m_status, .window = m_window, .addons = m_detection.addons},
                    LinkServices{
                        .open_context = context_opener(),
                        .open_url = m_services.open_url,
                        .poll_timing = m_services.poll_timing,
                        .wall_now = m_services.wall_now,
                    });
}

void CompanionApp::save_server_url() {
    reload_settings();
    m_url_result = companion::set_server_url(m_context, m_origin);
    // After a refusal the field keeps what was typed, so that it can be corrected, and the link is
    // not checked again.
    if (!*m_url_result) return;
    m_origin = **m_url_result;
    force_link_recheck(*m_status);
}

// The opener holds values and not `this`, since detached threads call it at a time of their own.
// Each call opens a separate context, so the threads do not share the GUI thread's settings
// object.
ContextOpener CompanionApp::context_opener() const {
    return [options = desktop_context_options(m_config_dir), credentials = m_services.credentials] {
        return companion::open_app_context(options, credentials);
    };
}

std::vector<std::string> CompanionApp::problems() const {
    std::vector<std::string> lines;
    if (m_read_problem) lines.push_back(*m_read_problem);
    if (m_save_problem) lines.push_back(*m_save_problem);
    return lines;
}

void CompanionApp::reload_settings() {
    // A broken file keeps the settings read last, so they are what is written in its place.
    if (companion::reload_config(m_context)) keep_broken_settings();
}

void CompanionApp::keep_broken_settings() {
    if (!m_context.settings_problem) return;
    const std::string reason = m_context.settings_problem->reason;
    // The save moves the broken file to "companion.json.broken" before it writes.
    const auto saved = companion::Config::save(m_context.config_dir, m_context.config);
    // A failed save here gives two problem lines, the read error and the save error. Only a save
    // that worked lets the message below say that the broken file was kept.
    note_save(saved);
    m_read_problem = saved ? fmt::format("companion.json could not be read: {} (kept as companion.json.broken)", reason)
                           : fmt::format("companion.json could not be read: {}", reason);
}

// Works on the file's current content, so that keys not touched by `change` keep their values
// there. If the console turned combat on after the last read and the window now pauses, writing
// the older settings would turn combat off again.
void CompanionApp::change_config(const std::function<void(companion::Config&)>& change) {
    reload_settings();
    change(m_context.config);
    save_config();
}

void CompanionApp::save_config() { note_save(companion::Config::save(m_context.config_dir, m_context.config)); }

void CompanionApp::save_ui() {
    note_save(save_ui_settings(m_context.config_dir,
                               UiSettings{.keep_in_tray = m_keep_in_tray, .tray_notice_shown = m_tray_notice_shown}));
}

void CompanionApp::note_save(const std::expected<void, std::string>& saved) {
    // The window keeps the value it set; the worker then reports the file's.
    if (saved) {
        m_save_problem.reset();
    } else {
        m_save_problem = fmt::format("settings cannot be saved: {}", saved.error());
    }
}

}  // namespace brimvale::desktop
