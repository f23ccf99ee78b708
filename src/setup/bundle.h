#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "setup/addon_files.h"
#include "setup/marker.h"

namespace brimvale::setup {

/// One file as the installer writes it.
struct InstallFile {
    std::string name;
    std::string contents;
};

/// The addon found in an AddOns folder.
struct InstalledAddon {
    std::string name;  // "Brimvale" or "ThistlemarCompanion"
    std::string version;
    friend bool operator==(const InstalledAddon&, const InstalledAddon&) = default;
};

/// What a successful install did.
struct AddonInstallReport {
    std::filesystem::path addon_dir;
    /// The "Brimvale.lua" files copied from the legacy name, in listing order.
    std::vector<std::filesystem::path> migrated;
    /// The version of the addon installed before (current or legacy name).
    std::optional<std::string> previous;
    /// A legacy "ThistlemarCompanion" folder was moved aside.
    bool legacy_moved = false;
    /// What this install or an earlier one left beside the addon folder (its staging folder, a
    /// replaced addon folder) and could not delete, as "{path}: {system message}".
    std::vector<std::string> leftovers;
};

/// The embedded files as they are installed: legacy names renamed, tables of contents passed
/// through `rebrand_toc`, everything else byte for byte.
[[nodiscard]] std::vector<InstallFile> install_files();
[[nodiscard]] std::vector<InstallFile> install_files(std::span<const AddonFile> files);

/// A table of contents with LF line ends and one final line feed, titled "Brimvale".
[[nodiscard]] std::string rebrand_toc(std::string_view text);

/// The text of the first "## Version:" line, trimmed; no value without one.
[[nodiscard]] std::optional<std::string> toc_version(std::string_view text);

/// The carried addon's version, "?" when its table of contents has none.
[[nodiscard]] std::string embedded_addon_version();

/// The addon in an AddOns folder under the current name, else the legacy one; no value when
/// neither has a readable table of contents with a version line.
[[nodiscard]] std::optional<InstalledAddon> installed_addon(const std::filesystem::path& addons_dir);

/// Whether AddOns/Brimvale is a link that this system cannot remove as a link (Wine opens a link
/// as what it leads to): the installer then leaves it, and the addon the player keeps there, as
/// it is.
[[nodiscard]] bool addon_folder_is_kept_link(const std::filesystem::path& addons_dir);

/// Installs the addon into a flavour folder's AddOns folder through a staging folder, with the
/// marker in place of the carried "AppMarker.lua" when one is given; moves a legacy addon aside
/// and copies legacy saved variables. The old addon folder stays in place until the new one has
/// taken its name. An addon folder that an install or refresh cut short left aside is put back
/// first. A staging folder left by an earlier install is removed first, a link as a link; when it
/// cannot be, the install stops before it writes anything. A legacy folder that is a link moves
/// as a name, or stays where this system cannot move it so. Whether it succeeds or fails, the
/// install then deletes what it and earlier swaps left beside the addon folder (see
/// `platform::remove_swap_leftovers`). Errors read
/// "{operation} {path}: {system message}", but for an addon folder that `addon_folder_is_kept_link`
/// and a staging folder that is such a link, which are refused before anything is written with a
/// text that says it is a link and what to do.
[[nodiscard]] std::expected<AddonInstallReport, std::string> install_addon(const std::filesystem::path& flavor_dir,
                                                                           const std::optional<AppMarker>& marker);
[[nodiscard]] std::expected<AddonInstallReport, std::string> install_addon(const std::filesystem::path& flavor_dir,
                                                                           const std::optional<AppMarker>& marker,
                                                                           std::span<const InstallFile> files);

/// Copies "ThistlemarCompanion.lua" to "Brimvale.lua" in every account's "SavedVariables" folder
/// that lacks the current file; the copies made, in listing order. Never fails.
[[nodiscard]] std::vector<std::filesystem::path> migrate_saved_variables(const std::filesystem::path& flavor_dir);

}  // namespace brimvale::setup
