#pragma once

#include <filesystem>
#include <optional>

namespace brimvale::platform {

/// The per-user roaming application-data folder: on Linux $XDG_CONFIG_HOME when it is set to
/// an absolute path, else ~/.config. No value when neither can be found.
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_dir();

/// The user's home folder: $HOME, else the password database.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();

}  // namespace brimvale::platform
