#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/detection.h"
#include "setup/marker.h"

namespace brimvale::desktop {

/// Whole Unix seconds of `now`; 0 before 1970.
[[nodiscard]] std::uint64_t unix_time_secs(std::chrono::system_clock::time_point now);

/// The marker this program writes: its version, the linked account (none when not linked or
/// not known) and the time.
[[nodiscard]] setup::AppMarker app_marker(std::optional<std::string> account, std::chrono::system_clock::time_point now);

/// Installs the carried addon into the entry's flavour folder with the marker. The line reads
/// "{folder}: installed Brimvale {version}", with " (was {})" naming the version found before
/// and ", saved data migrated" when legacy saved variables were copied, then "; could not delete
/// {path}: {reason}" for each folder left beside the addon that could not be deleted; on failure
/// "{folder}: {error}".
[[nodiscard]] std::string install_result_line(const AddonEntry& entry, const setup::AppMarker& marker);

/// `install_result_line` for every flavour folder, in order; a failed folder does not stop the
/// others.
[[nodiscard]] std::vector<std::string> install_addon_everywhere(const DetectionResult& detection,
                                                                const setup::AppMarker& marker);

}  // namespace brimvale::desktop
