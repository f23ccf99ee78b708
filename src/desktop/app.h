#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/channel.h"
#include "companion/context.h"
#include "desktop/detection.h"
#include "desktop/shell.h"
#include "desktop/status.h"
#include "desktop/tray.h"
#include "desktop/update_bars.h"
#include "desktop/wizard_step.h"
#include "platform/loopback.h"

namespace brimvale::desktop {

/// What the application object takes from the platform; tests give stand-ins.
struct AppServices {
    /// Starts the sync worker, which runs for as long as the process.
    std::function<void(const companion::ContextOptions&, std::shared_ptr<SharedStatus>, std::shared_ptr<WindowHandle>)>
        start_sync_worker;
    /// Serves the single-instance listener for as long as the process runs.
    std::function<void(platform::LoopbackListener, std::shared_ptr<WindowHandle>)> start_instance_listener;
    std::function<std::unique_ptr<Tray>(companion::Sender<TrayEvent>, std::shared_ptr<WindowHandle>)> build_tray;
    /// Runs detection; called on a thread of its own.
    std::function<DetectionResult(const std::optional<std::filesystem::path>&)> detect;
    /// Whether the program starts at login.
    std::function<bool()> autostart_enabled;
    std::function<std::chrono::steady_clock::time_point()> now;
    UpdateServices updates;
};

/// The services of the running program.
[[nodiscard]] AppServices system_services();

/// How the program was started.
struct AppStart {
    std::optional<std::filesystem::path> config_dir = {};
    std::optional<std::string> url = {};
    /// `--tray`: start hidden when a tray icon exists.
    bool start_hidden = false;
    /// The single-instance listener; tests run without one.
    std::optional<platform::LoopbackListener> listener = {};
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

    // The settings toggles of the window: each re-reads "companion.json", sets one key and writes
    // the file back (a write error is ignored).
    void set_paused(bool paused);
    void set_combat_enabled(bool on);
    void set_raw_logs_enabled(bool on);

    [[nodiscard]] StatusSnapshot status_snapshot() const { return m_status->snapshot(); }
    [[nodiscard]] const WizardProgress& wizard() const { return m_wizard; }
    [[nodiscard]] const DetectionResult& detection() const { return m_detection; }
    [[nodiscard]] const companion::AppContext& context() const { return m_context; }
    [[nodiscard]] bool notice_open() const { return m_notice_open; }
    [[nodiscard]] const UpdateBars& updates() const { return m_updates; }

private:
    void take_detection_result();
    /// A tray icon that a notification area shows now: only then may the window hide into it.
    [[nodiscard]] bool has_tray() const { return m_tray && m_tray->shown(); }
    void handle_tray_events();
    void refresh_tray_status();
    void handle_close(Frame& frame);
    void draw_tray_notice(Ui& ui);
    void draw_central_panel(Ui& ui);
    /// Re-reads "companion.json", applies `change` and writes it back.
    void change_config(const std::function<void(companion::Config&)>& change);

    AppServices m_services;
    std::optional<std::filesystem::path> m_config_dir;
    std::shared_ptr<WindowHandle> m_window;
    TextureId m_logo = 0;
    companion::AppContext m_context;
    std::string m_origin;
    std::shared_ptr<SharedStatus> m_status;
    companion::Channel<TrayEvent> m_tray_events;
    std::unique_ptr<Tray> m_tray;
    std::optional<companion::Receiver<DetectionResult>> m_detection_rx;
    DetectionResult m_detection;
    std::optional<std::chrono::steady_clock::time_point> m_last_detection_start;
    WizardProgress m_wizard;
    bool m_keep_in_tray = false;
    bool m_tray_notice_shown = false;
    bool m_autostart = false;
    bool m_quitting = false;
    bool m_hide_at_start = false;
    bool m_notice_open = false;
    UpdateBars m_updates;
};

}  // namespace brimvale::desktop
