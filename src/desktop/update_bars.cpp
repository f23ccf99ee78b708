/*
 * Drives the self-update from the window's frame loop as a state machine held in one variant. Each
 * frame first advances the state, by polling a channel or comparing times, then draws the bar for
 * it and turns a click into an install. Checks and installs run on detached threads that own
 * copies of what they need and answer only through their channel, so the state itself stays with
 * the GUI thread. The updater, the log, the clock and the process exit are reached through
 * `UpdateServices`, whose real functions are built here.
 */
#include "desktop/update_bars.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/path_text.h"
#include "client/api_client.h"
#include "companion/update_glue.h"
#include "desktop/elapsed.h"
#include "desktop/spawn.h"
#include "update/auto_install.h"
#include "update/install.h"
#include "update/log.h"
#include "update/platform_names.h"

namespace brimvale::desktop {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using InstallResult = std::expected<void, std::string>;

constexpr std::chrono::seconds k_recheck_after{86400};

/// Starts the installed desktop program and waits for it to confirm; its handles are then let go.
InstallResult relaunch_after_update(const fs::path& install_dir, const std::vector<std::string>& args,
                                    const fs::path& updates_dir, const std::string& version) {
    auto started = companion::start_new_version(install_dir / update::k_platform_names.desktop_exe, args,
                                                updates_dir, version);
    // The error goes back through the install's result, so a new version that does not start ends
    // in the Failed bar and this process keeps running.
    if (!started) return std::unexpected(started.error());
    // Dropping the handle leaves the new program running; it takes over the port once this ends.
    return {};
}

constexpr TextStyle k_headline{.color = palette::orange, .strong = true};

}  // namespace

std::vector<std::string> relaunch_arguments(const std::optional<fs::path>& config_dir) {
    std::vector<std::string> args{"--after-update"};
    if (config_dir) {
        args.emplace_back("--config-dir");
        args.push_back(base::path_to_utf8(*config_dir));
    }
    return args;
}

UpdateServices system_update_services() {
    return UpdateServices{
        .check = [](const companion::AppContext& context) { return companion::check_for_update(context); },
        .prepare_install = [](const companion::AppContext& context, const update::Manifest& manifest,
                              const std::vector<std::string>& args)
            -> std::expected<std::function<InstallResult()>, std::string> {
            // Built before the thread exists, so a context error comes back to `start_install`
            // directly and no install is spawned.
            auto update_context = companion::update_context(context, {});
            if (!update_context) return std::unexpected(update_context.error());
            // Owns its context, manifest and arguments, because it runs on another thread after
            // the references passed in may be gone.
            return [update_context = std::move(*update_context), manifest, args] {
                return update::install_update(update_context, manifest, [&](const fs::path& install_dir) {
                    return relaunch_after_update(install_dir, args, update_context.updates_dir, manifest.version);
                });
            };
        },
        .log = [](const fs::path& settings_dir, const std::string& line) { update::UpdateLog(settings_dir).write(line); },
        .load_auto_install = [](const fs::path& settings_dir) { return update::load_auto_install(settings_dir); },
        // The new version runs: end at once, saving nothing and closing nothing.
        .exit_process = [](int code) { std::_Exit(code); },
        .now = [] { return steady_clock::now(); },
    };
}

UpdateBars::UpdateBars(UpdateServices services, std::optional<fs::path> config_dir)
    : m_services(std::move(services)), m_config_dir(std::move(config_dir)) {}

void UpdateBars::frame(const companion::AppContext& context, Ui& ui) {
    // `advance` may move `m_state` out and hand it back as its result, so the result must always
    // be assigned.
    m_state = advance(context);
    // The click is acted on only after drawing, since replacing the state inside `draw` would
    // destroy the manifest being shown. The installing bar therefore appears on the next frame.
    if (auto clicked = draw(ui)) m_state = start_install(context, *clicked);
}

UpdateState UpdateBars::advance(const companion::AppContext& context) {
    using namespace update_state;
    const auto now = m_services.now();
    // Only this first check passes true, so a release found by a later one waits for a click even
    // when automatic installs are on.
    if (std::holds_alternative<NotStarted>(m_state)) return start_check(context, true);
    if (auto* checked = std::get_if<Checked>(&m_state)) {
        if (elapsed_at_least(checked->at, now, k_recheck_after)) return start_check(context, false);
    } else if (auto* failed = std::get_if<Failed>(&m_state)) {
        // A failed install stays on screen for a day; the new check then replaces it, and the
        // release is offered again if it is still newer.
        if (elapsed_at_least(failed->at, now, k_recheck_after)) return start_check(context, false);
    } else if (auto* checking = std::get_if<Checking>(&m_state)) {
        // The outer optional says whether an answer has arrived, the inner one whether it holds a
        // newer release.
        if (auto manifest = checking->result.try_receive()) {
            // The setting is read when the answer arrives, not when the check began, so switching
            // it off in between still prevents the install.
            if (*manifest && checking->auto_install && m_services.load_auto_install(context.config_dir)) {
                return start_install(context, **manifest);
            }
            return Checked{std::move(*manifest), now};
        }
        // A check thread that ended without an answer counts as no newer release, which also
        // starts the wait for the next check. Without this the state would stay Checking for good.
        if (checking->result.disconnected()) return Checked{std::nullopt, now};
    } else if (auto* installing = std::get_if<Installing>(&m_state)) {
        if (auto result = installing->result.try_receive()) {
            if (*result) m_services.exit_process(0);
            return Failed{result->has_value() ? std::string() : result->error(), now};
        }
        if (installing->result.disconnected()) return Failed{"the installer stopped", now};
    }
    // Nothing to do this frame: the state is handed back unchanged, moved rather than copied.
    return std::move(m_state);
}

UpdateState UpdateBars::start_check(const companion::AppContext& context, bool auto_install) {
    auto channel = companion::make_channel<std::optional<update::Manifest>>();
    // The thread captures copies and never `this`, so it may outlive the window. A failed check
    // goes to the log only; the GUI receives the same empty answer as for no newer release, and no
    // bar is drawn.
    spawn_detached([sender = channel.sender, context, check = m_services.check, log = m_services.log] {
        auto result = check(context);
        if (!result) {
            log(context.config_dir, fmt::format("update check failed: {}", result.error()));
            (void)sender.send(std::nullopt);
            return;
        }
        // A window that has gone no longer wants the answer.
        (void)sender.send(std::move(*result));
    });
    return update_state::Checking{std::move(channel.receiver), auto_install};
}

UpdateState UpdateBars::start_install(const companion::AppContext& context, const update::Manifest& manifest) {
    auto channel = companion::make_channel<InstallResult>();
    auto install = m_services.prepare_install(context, manifest, relaunch_arguments(m_config_dir));
    // A preparation error is put in the channel as if the install had sent it, so the next
    // `advance` turns it into Failed along the same path as a thread's error.
    if (!install) {
        (void)channel.sender.send(std::unexpected(install.error()));
    } else {
        spawn_detached([sender = channel.sender, install = std::move(*install)] { (void)sender.send(install()); });
    }
    return update_state::Installing{std::move(channel.receiver), manifest.version};
}

std::optional<update::Manifest> UpdateBars::draw(Ui& ui) const {
    // Filled in from inside the nested bodies, which works because the containers call them before
    // returning. It is a copy, so it outlives the state that `frame` is about to replace.
    std::optional<update::Manifest> clicked;
    if (const auto* checked = std::get_if<update_state::Checked>(&m_state); checked && checked->manifest) {
        const update::Manifest& manifest = *checked->manifest;
        ui.top_bar([&] {
            ui.row([&] {
                ui.text(fmt::format("Brimvale v{} is available (you have v{})", manifest.version, client::k_app_version),
                        k_headline);
                if (ui.primary_button(fmt::format("Update to v{}", manifest.version))) clicked = manifest;
            });
            // Release notes run up to 4000 characters: they scroll within a third of the window.
            if (!manifest.notes.empty()) {
                ui.collapsing("What's new", [&] { ui.scroll_box(1.0F / 3, [&] { ui.text(manifest.notes); }); });
            }
        });
    } else if (const auto* installing = std::get_if<update_state::Installing>(&m_state)) {
        ui.top_bar([&] {
            ui.row([&] {
                ui.spinner();
                ui.text(fmt::format("Installing v{}: downloading and verifying. Brimvale restarts when done.",
                                    installing->version),
                        k_headline);
            });
        });
    } else if (const auto* failed = std::get_if<update_state::Failed>(&m_state)) {
        ui.top_bar([&] {
            ui.text("The update did not install; you are still on this version.", k_headline);
            ui.text(failed->message, TextStyle{.color = palette::muted});
        });
    }
    // Without a newer release, or while a check runs, no branch draws a bar and this is empty.
    return clicked;
}

void auto_update_setting(Ui& ui, const fs::path& settings_dir) {
    // The file is the only store of the setting: a saved change shows on the next frame, and after
    // a failed write the box returns to the file's value.
    const bool on = update::load_auto_install(settings_dir);
    if (const auto changed = ui.checkbox("Install updates automatically", on)) {
        // A failed write only costs the preference.
        (void)update::save_auto_install(settings_dir, *changed);
    }
    std::string_view host = companion::k_default_origin;
    host.remove_prefix(host.find("://") + 3);
    ui.text(fmt::format("Installed at the next start. Updates come only from {} and are checksum-verified.", host),
            TextStyle{.color = palette::muted});
}

}  // namespace brimvale::desktop
