#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "setup/bundle.h"
#include "setup/detect.h"
#include "setup/logstatus.h"

namespace brimvale::desktop {

/// One flavour folder and the addon installed in it, if any.
struct AddonEntry {
    setup::FlavorDir flavor;
    std::optional<setup::InstalledAddon> addon;
    /// The addon folder is a link that the installer leaves as it is here (setup::addon_folder_is_kept_link).
    bool kept_link = false;
};

/// One flavour folder and the state of its newest combat log.
struct LogEntry {
    setup::FlavorDir flavor;
    setup::LogStatus status;
};

/// What one detection run found; every list in install order, then flavour-folder order.
struct DetectionResult {
    std::vector<setup::WowInstall> installs;
    std::vector<AddonEntry> addons;
    std::vector<LogEntry> logs;
};

/// Detects the installs (with `wow_dir` as the configured folder) and reads the addon and the
/// combat log of each flavour folder. Never fails: what is not found is absent.
[[nodiscard]] DetectionResult detect_setup(const std::optional<std::filesystem::path>& wow_dir);

/// The setup bits of a detection result and the link.
namespace setup_bit {
inline constexpr std::uint32_t game = 0x1;
inline constexpr std::uint32_t addon = 0x100;
inline constexpr std::uint32_t linked = 0x10000;
inline constexpr std::uint32_t logging = 0x1000000;
}  // namespace setup_bit

/// game: an install was found; addon: every flavour folder (at least one) holds "Brimvale" at
/// the carried version, or is a kept link whatever its version reads (the player's own copy,
/// which no install can replace there); linked: as given; logging: some newest combat log's
/// header reports advanced logging on.
[[nodiscard]] std::uint32_t setup_flags(const DetectionResult& detection, bool linked);

}  // namespace brimvale::desktop
