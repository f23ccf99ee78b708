#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companion/context.h"

namespace brimvale::desktop {

/// The desktop program's command line. Options match whole arguments exactly; unknown ones are
/// ignored. A value option counts at its first occurrence and takes the next argument; as the
/// last argument it counts as absent.
struct DesktopArgs {
    /// "--tray": start hidden when a tray icon exists.
    bool tray = false;
    /// "--config-dir <dir>": the settings folder of every context the process opens.
    std::optional<std::filesystem::path> config_dir = {};
    /// "--after-update": wait for the old instance to free the single-instance port.
    bool after_update = false;
    /// "--url <origin>": saved into "companion.json" by the application object.
    std::optional<std::string> url = {};
    friend bool operator==(const DesktopArgs&, const DesktopArgs&) = default;
};

/// Reads the arguments, the program's path first.
[[nodiscard]] DesktopArgs parse_desktop_args(std::span<const std::string> args);

/// The program's path as it was started, for the login entry: `argv0` made absolute against
/// `cwd` (looked up in the folders of `path_list`, ":"-separated, when it names no folder) when
/// that is the running executable `running` or a link to it, as an installed command often is;
/// otherwise `running`.
[[nodiscard]] std::filesystem::path started_program(std::string_view argv0, const std::filesystem::path& cwd,
                                                    std::string_view path_list, const std::filesystem::path& running);

/// The options every context of the desktop program is opened with: only the settings folder.
[[nodiscard]] companion::ContextOptions desktop_context_options(const std::optional<std::filesystem::path>& config_dir);

}  // namespace brimvale::desktop
