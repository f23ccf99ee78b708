#pragma once

#include <filesystem>
#include <optional>

#include "platform/env.h"

namespace brimvale::platform {

/// The Wine prefix a Windows program of this user runs in: "$WINEPREFIX", else ".wine" in the
/// home folder; no value when that folder does not exist.
[[nodiscard]] std::optional<std::filesystem::path> wine_prefix(const Environment& env);

/// The user's roaming application-data folder inside the prefix ("drive_c/users/<user>/AppData/
/// Roaming", or "Application Data" in older prefixes), for "$USER" (else "$LOGNAME"); no value
/// when it does not exist.
[[nodiscard]] std::optional<std::filesystem::path> wine_roaming_app_data(const std::filesystem::path& prefix,
                                                                         const Environment& env);

/// The prefix's program-data folder ("drive_c/ProgramData"); no value when it does not exist.
[[nodiscard]] std::optional<std::filesystem::path> wine_program_data(const std::filesystem::path& prefix);

}  // namespace brimvale::platform
