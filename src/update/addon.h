#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::update {

/// What one addon refresh leaves for a rollback.
struct AddonBackup {
    std::filesystem::path addons_dir;
    /// The copy of the addon folder as it was; none when there was no addon folder before.
    std::optional<std::filesystem::path> backup;
    /// What this refresh or an earlier swap left beside the addon folder (the staging folder, a
    /// replaced addon folder) and could not delete, as "{path}: {system message}".
    std::vector<std::string> leftovers;
};

/// The "## Version:" value of AddOns/Brimvale/Brimvale.toc; none when the file is unreadable
/// or has no such line.
[[nodiscard]] std::optional<std::string> installed_addon_version(const std::filesystem::path& addons_dir);

/// Puts AddOns/Brimvale back from the folder beside it where a refresh or install cut short
/// between its two renames (a kill, a power loss) left it; true when it did. Nothing is done
/// while anything is at AddOns/Brimvale. Error: "rename {path}: {system message}".
[[nodiscard]] std::expected<bool, std::string> restore_cut_short_addon(const std::filesystem::path& addons_dir);

/// Whether AddOns/Brimvale is a link (the player's own copy kept elsewhere): a refresh leaves it
/// as it is on every system, since no backup of the link is kept that a rollback could put back,
/// and Wine could not give it up without going through it.
[[nodiscard]] bool addon_folder_is_kept_link(const std::filesystem::path& addons_dir);

/// Replaces AddOns/Brimvale with the package's addon folder, built in "Brimvale.updating"
/// beside it, after copying the installed one to `backup_dir`/Brimvale. An AddOns/Brimvale that
/// is a link is neither backed up nor followed: the link alone is replaced. An installed
/// "AppMarker.lua" is kept unless the package brings its own. The swap goes by renames
/// (platform::replace_folder): what of the old folder cannot be deleted stays in a
/// "Brimvale.old" folder beside it. A failure before the swap leaves the installed addon
/// untouched; one during the swap puts it back. An addon folder that a swap cut short left aside
/// is put back first (its rename's error stops the refresh). A "Brimvale.updating" left by an
/// earlier refresh that cannot be removed (a link is removed as a link) stops the refresh with
/// "remove {path}: {system message}" before anything is written. Whether it succeeds or fails,
/// the refresh then deletes what it and earlier swaps left beside the addon folder.
[[nodiscard]] std::expected<AddonBackup, std::string> update_addon(const std::filesystem::path& addons_dir,
                                                                   const std::filesystem::path& package_addon_dir,
                                                                   const std::filesystem::path& backup_dir);

/// Puts the backed-up addon folder back, copied beside it and swapped in by renames as the
/// refresh does, so that a file of the refreshed addon that cannot be deleted keeps nothing of
/// it in place; removes the addon folder when there was none. Then deletes what it can of the
/// staging and aside folders left beside it.
[[nodiscard]] std::expected<void, std::string> restore_addon(const AddonBackup& backup);

/// Copies a folder tree, skipping links (on Windows also junctions) and entries that cannot be
/// read; files of the same name are replaced.
[[nodiscard]] std::expected<void, std::string> copy_dir(const std::filesystem::path& source,
                                                        const std::filesystem::path& destination);

}  // namespace brimvale::update
