#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/channel.h"
#include "client/device.h"
#include "companion/context.h"
#include "desktop/detection.h"
#include "desktop/link.h"
#include "desktop/shell.h"
#include "desktop/status.h"
#include "desktop/tray.h"
#include "desktop/update_bars.h"
#include "desktop/wizard_step.h"

namespace brimvale::desktop {

/// What the application object takes from the platform; tests give stand-ins.
struct AppServices {
    /// Starts the sync worker, which runs for as long as the process.
    std::function<void(const companion::ContextOptions&, std::shared_ptr<SharedStatus>, std::shared_ptr<WindowHandle>)>
        start_sync_worker;
    std::function<std::unique_ptr<Tray>(companion::Sender<TrayEvent>, std::shared_ptr<WindowHandle>)> build_tray;
    /// Runs detection; called on a thread of its own.
    std::function<DetectionResult(const std::optional<std::filesystem::path>&)> detect;
    /// Whether the program starts at login.
    std::function<bool()> autostart_enabled;
    std::function<std::chrono::steady_clock::time_point()> now;
    UpdateServices updates;
    /// The credential store of every context the application object and its threads open;
    /// none: the system's.
    std::shared_ptr<platform::CredentialStore> credentials = nullptr;
    /// Opens a web page in the default browser; a browser that does not start is not noticed.
    std::function<void(std::string_view url)> open_url;
    /// The native folder picker, modal, titled `title`, on the GUI thread: the chosen folder;
    /// none when cancelled or when no picker can open.
    std::function<std::optional<std::filesystem::path>(std::string_view title)> pick_folder;
    /// Makes the program start at login (hidden in the tray) or no longer; the system's error.
    std::function<std::expected<void, std::string>(bool on)> set_autostart;
    std::function<std::chrono::system_clock::time_point()> wall_now;
    /// How the link thread waits between its polls.
    client::PollTiming poll_timing;
};

/// What the login entry starts.
struct AutostartEntry {
    /// The program as it was started (`started_program`); none: the running executable.
    std::optional<std::filesystem::path> program = {};
    /// `--config-dir`, made absolute.
    std::optional<std::filesystem::path> config_dir = {};
};

/// The services of the running program; its login entry starts `autostart`.
[[nodiscard]] AppServices system_services(const AutostartEntry& autostart = {});

/// Writes (on) or removes (off) the login entry that starts the program with "--tray" (and the
/// settings folder it runs on).
[[nodiscard]] std::expected<void, std::string> set_program_autostart(bool on, const AutostartEntry& entry);

/// How the program was started.
struct AppStart {
    std::optional<std::filesystem::path> config_dir = {};
    std::optional<std::string> url = {};
    /// `--tray`: the window is created hidden and shown only when no tray icon is shown within
    /// 10 s.
    bool start_hidden = false;
};

/// The application object: the GUI thread's settings, the shared records, the tray, the
/// detection runs and the wizard's progress; `update` runs every frame.
class CompanionApp final : public ShellApp {
public:
    /// Opens the GUI thread's context (the `--url` value is saved into "companion.json"; a refused
    /// one is dropped and the context opened without it) and starts the background threads.
    /// Ends the program with "config folder: {}" when the settings folder cannot be opened.
    CompanionApp(ShellContext& shell, AppStart start, AppServices services);

    void update(Frame& frame) override;

    /// Starts a detection run unless one runs, or (without `force`) one started less than 3 s ago.
    void start_detection(bool force);

    // The settings toggles of the window: each re-reads "companion.json" (a broken one leaves the
    // settings read last in force), sets one key and writes the file back (a write error becomes
    // the settings problem, see `problems`).
    void set_paused(bool paused);
    void set_combat_enabled(bool on);
    void set_raw_logs_enabled(bool on);

    // What the views do.
    /// Sets keep-in-tray and writes "ui.json" (an error becomes the settings problem).
    void set_keep_in_tray(bool on);
    /// Changes the login entry; on failure the old value stays, without a message.
    void set_autostart(bool on);
    /// Sends the "Help improve" choice on a thread of its own (`consent_worker`).
    void start_consent_change(bool on);
    void open_url(std::string_view url);
    /// Opens the `url` setting, else the built-in origin.
    void open_service_page();
    /// "Unlink": asks for a confirmation first.
    void ask_unlink();
    /// The confirmation's answer: unlinks on a thread of its own (`unlink_worker`), or not.
    void confirm_unlink(bool unlink);
    /// The confirmation shows.
    [[nodiscard]] bool unlink_asked() const { return m_unlink_asked; }
    /// From the confirmation until the unlink thread has ended and the sync worker has checked
    /// the link after it.
    [[nodiscard]] bool unlinking() const { return m_unlink_rx.has_value() || m_unlink_awaits_check; }
    /// The last unlink's error; none after one that worked.
    [[nodiscard]] const std::optional<std::string>& unlink_error() const { return m_unlink_error; }
    /// Shows the wizard again, at the first step unless the first detection result is awaited.
    void run_setup_again();
    /// The wizard's step, moved by its buttons.
    void set_wizard_step(WizardStep step);
    /// "Go to status": the status screen shows from the next frame.
    void finish_setup();
    /// Asks for the game folder with the folder picker. A folder without a game becomes the
    /// one setup note; a game folder clears the notes, is saved as `wow_dir` and detection runs
    /// at once.
    void choose_game_folder();
    /// Installs the addon into every flavour folder found; one note per folder.
    void install_addon();
    /// Starts the link thread with the flavour folders of the last detection result.
    void start_link();
    /// Checks the server-URL field's text and saves it as the `url` setting; on success the
    /// field shows the normalised origin and the link is checked again.
    void save_server_url();

    [[nodiscard]] StatusSnapshot status_snapshot() const { return m_status->snapshot(); }
    [[nodiscard]] const WizardProgress& wizard() const { return m_wizard; }
    [[nodiscard]] const DetectionResult& detection() const { return m_detection; }
    [[nodiscard]] const companion::AppContext& context() const { return m_context; }
    [[nodiscard]] bool notice_open() const { return m_notice_open; }
    [[nodiscard]] const UpdateBars& updates() const { return m_updates; }
    [[nodiscard]] TextureId logo() const { return m_logo; }
    [[nodiscard]] bool keep_in_tray() const { return m_keep_in_tray; }
    [[nodiscard]] bool autostart() const { return m_autostart; }
    /// A tray icon that a notification area shows now: only then may the window hide into it.
    [[nodiscard]] bool has_tray() const { return m_tray && m_tray->shown(); }
    /// What went wrong with the settings files, for every screen to show: "companion.json could
    /// not be read: {} (kept as companion.json.broken)" and the last failed save, "settings
    /// cannot be saved: {}", until a save succeeds.
    [[nodiscard]] std::vector<std::string> problems() const;
    /// The muted lines at the foot of the first two wizard steps.
    [[nodiscard]] const std::vector<std::string>& setup_notes() const { return m_setup_notes; }
    [[nodiscard]] LinkState link_state() const { return m_link->get(); }
    /// The link state the link threads report through.
    [[nodiscard]] const std::shared_ptr<SharedLinkState>& link() const { return m_link; }
    /// The server-URL field's text, which the view edits in place.
    [[nodiscard]] std::string& origin_field() { return m_origin; }
    /// The last "Save" of the server URL: the saved origin or the refusal; none before it.
    [[nodiscard]] const std::optional<std::expected<std::string, std::string>>& url_result() const {
        return m_url_result;
    }
    [[nodiscard]] std::chrono::system_clock::time_point wall_now() const { return m_services.wall_now(); }

private:
    /// Takes a finished detection run's result; the wizard's step follows it (see
    /// `awaits_first_link_check` for the first one).
    void take_detection_result();
    /// Saves the first found install as the game folder when none is set.
    void remember_game(const DetectionResult& result);
    /// A first result that finds the game and the current addon but no account waits for the
    /// sync worker's first link check: the account of a player who linked before this start is
    /// known only after it, and choosing earlier would open the wizard at the link step on every
    /// start. It waits for a check under way until its result, else at most 10 s for one to
    /// begin.
    [[nodiscard]] bool awaits_first_link_check(std::uint32_t flags, const StatusSnapshot& status) const;
    /// Shows the window of a start into the tray once it is clear that no icon will be shown.
    void show_unless_in_tray();
    void handle_tray_events();
    void refresh_tray_status();
    void handle_close(Frame& frame);
    void draw_tray_notice(Ui& ui);
    void draw_unlink_question(Ui& ui);
    void take_unlink_result();
    /// How the application object's threads open their own contexts.
    [[nodiscard]] ContextOpener context_opener() const;
    /// Re-reads "companion.json"; a broken file leaves the settings read last in force.
    void reload_settings();
    /// A "companion.json" that has just become unreadable is moved aside at once, with the
    /// settings in force written in its place, so that the player is told where it went.
    void keep_broken_settings();
    /// Re-reads "companion.json", applies `change` and writes it back.
    void change_config(const std::function<void(companion::Config&)>& change);
    void save_config();
    void save_ui();
    /// Takes a save's outcome as the settings problem.
    void note_save(const std::expected<void, std::string>& saved);

    AppServices m_services;
    std::optional<std::filesystem::path> m_config_dir;
    std::shared_ptr<WindowHandle> m_window;
    TextureId m_logo = 0;
    companion::AppContext m_context;
    std::string m_origin;
    std::shared_ptr<SharedStatus> m_status;
    std::shared_ptr<SharedLinkState> m_link;
    companion::Channel<TrayEvent> m_tray_events;
    std::unique_ptr<Tray> m_tray;
    std::optional<companion::Receiver<DetectionResult>> m_detection_rx;
    DetectionResult m_detection;
    std::optional<std::chrono::steady_clock::time_point> m_last_detection_start;
    std::optional<std::chrono::steady_clock::time_point> m_first_detection_at;
    /// The wizard has seen `m_detection`.
    bool m_detection_applied = true;
    WizardProgress m_wizard;
    bool m_keep_in_tray = false;
    bool m_tray_notice_shown = false;
    bool m_autostart = false;
    bool m_quitting = false;
    /// A start into the tray whose window is still hidden: when it is shown unless a panel shows
    /// the icon first.
    std::optional<std::chrono::steady_clock::time_point> m_show_unless_tray_by;
    bool m_notice_open = false;
    UpdateBars m_updates;
    std::vector<std::string> m_setup_notes;
    std::optional<std::expected<std::string, std::string>> m_url_result;
    bool m_unlink_asked = false;
    std::optional<companion::Receiver<std::expected<void, std::string>>> m_unlink_rx;
    bool m_unlink_awaits_check = false;
    std::optional<std::string> m_unlink_error;
    std::optional<std::string> m_read_problem;
    std::optional<std::string> m_save_problem;
};

}  // namespace brimvale::desktop
