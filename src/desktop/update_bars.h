#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "companion/channel.h"
#include "companion/context.h"
#include "desktop/ui.h"
#include "update/manifest.h"

namespace brimvale::desktop {

/// What the update bars run the updater with; tests give stand-ins.
struct UpdateServices {
    /// A newer release, none, or why the check failed (runs on a thread of its own).
    std::function<std::expected<std::optional<update::Manifest>, std::string>(const companion::AppContext&)> check;
    /// Builds the update context now (on the GUI thread) and returns the install to run on a
    /// thread of its own, or the context's error.
    std::function<std::expected<std::function<std::expected<void, std::string>()>, std::string>(
        const companion::AppContext&, const update::Manifest&, const std::vector<std::string>& relaunch_args)>
        prepare_install;
    /// Appends a line to the update log of the settings folder.
    std::function<void(const std::filesystem::path& settings_dir, const std::string& line)> log;
    std::function<bool(const std::filesystem::path& settings_dir)> load_auto_install;
    /// Ends the process: the new version runs.
    std::function<void(int code)> exit_process;
    std::function<std::chrono::steady_clock::time_point()> now;
};

/// The updater as the real program runs it.
[[nodiscard]] UpdateServices system_update_services();

/// "--after-update", then "--config-dir" and the folder when one was given.
[[nodiscard]] std::vector<std::string> relaunch_arguments(const std::optional<std::filesystem::path>& config_dir);

namespace update_state {
struct NotStarted {};
struct Checking {
    companion::Receiver<std::optional<update::Manifest>> result;
    /// Only the check made at start may install on its own.
    bool auto_install = false;
};
struct Checked {
    /// A newer release; none when there is none or the check failed.
    std::optional<update::Manifest> manifest;
    std::chrono::steady_clock::time_point at;
};
struct Installing {
    companion::Receiver<std::expected<void, std::string>> result;
    std::string version;
};
struct Failed {
    std::string message;
    std::chrono::steady_clock::time_point at;
};
}  // namespace update_state

using UpdateState = std::variant<update_state::NotStarted, update_state::Checking, update_state::Checked,
                                 update_state::Installing, update_state::Failed>;

/// The self-update as the window shows it: a check at the first frame (which installs at once
/// when automatic installs are on) and every 24 hours, and the bar of the current state. GUI
/// thread only.
class UpdateBars {
public:
    UpdateBars(UpdateServices services, std::optional<std::filesystem::path> config_dir);

    /// Advances the state and draws its bar; ends the process once an install has succeeded.
    void frame(const companion::AppContext& context, Ui& ui);

    [[nodiscard]] const UpdateState& state() const { return m_state; }

private:
    [[nodiscard]] UpdateState advance(const companion::AppContext& context);
    [[nodiscard]] UpdateState start_check(const companion::AppContext& context, bool auto_install);
    [[nodiscard]] UpdateState start_install(const companion::AppContext& context, const update::Manifest& manifest);
    /// The manifest of a clicked "Update to v{}".
    [[nodiscard]] std::optional<update::Manifest> draw(Ui& ui) const;

    UpdateServices m_services;
    std::optional<std::filesystem::path> m_config_dir;
    UpdateState m_state;
};

/// The "Install updates automatically" checkbox and its note, read from "update.json" every
/// frame and written when changed.
void auto_update_setting(Ui& ui, const std::filesystem::path& settings_dir);

}  // namespace brimvale::desktop
