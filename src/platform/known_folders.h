#pragma once

#include <filesystem>
#include <optional>

#include "platform/env.h"

namespace brimvale::platform {

/// The per-user roaming application-data folder: on Linux $XDG_CONFIG_HOME when it is set to
/// an absolute path, else ~/.config. No value when neither can be found.
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_dir();
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_dir(const Environment& env);

/// The per-user local application-data folder: on Linux $XDG_DATA_HOME when it is set to an
/// absolute path, else ~/.local/share. No value when neither can be found.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_dir();
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_dir(const Environment& env);

/// The folder of the desktop's login-start entries: the XDG configuration folder (the roaming
/// folder above) joined with "autostart".
[[nodiscard]] std::optional<std::filesystem::path> autostart_dir(const Environment& env);

/// The user's home folder: $HOME, else the password database.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();
[[nodiscard]] std::optional<std::filesystem::path> home_dir(const Environment& env);

}  // namespace brimvale::platform
