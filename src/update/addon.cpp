#include "update/addon.h"

#include "base/path_text.h"

#include "update/extract.h"

#include "base/atomic_file.h"
#include "base/lines.h"
#include "base/utf8.h"
#include "platform/folder_swap.h"
#include "platform/links.h"

#include <fmt/format.h>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_addon = "Brimvale";
constexpr std::string_view k_marker = "AppMarker.lua";
constexpr std::string_view k_staging = "Brimvale.updating";
// An installed table of contents runs to a few hundred bytes; anything near this is no addon's.
constexpr std::size_t k_max_toc_bytes = 64 * 1024;

bool is_real_dir(const fs::path& path) { return platform::path_kind(path) == platform::PathKind::Directory; }

std::expected<void, std::string> remove_tree(const fs::path& path, std::string_view prefix) {
    if (auto removed = platform::remove_tree(path); !removed) {
        return std::unexpected(fmt::format("{}{}: {}", prefix, base::path_to_utf8(path), removed.error().message()));
    }
    return {};
}

/// Moves the staged folder into place by renames, so that a file that cannot be deleted leaves
/// no addon half deleted; on failure the previous addon is back.
std::expected<void, std::string> swap_in(const fs::path& staging, const AddonBackup& backup) {
    const auto installed = backup.addons_dir / k_addon;
    auto swapped = platform::replace_folder(staging, installed);
    if (!swapped) {
        static_cast<void>(platform::remove_tree(staging));  // a leftover goes at the next refresh
        // The old folder was put back unless that rename failed too; then the backup takes its place.
        if (backup.backup && !platform::name_exists(installed)) {
            // The refresh already failed; its message is the one that matters.
            static_cast<void>(restore_addon(backup));
        }
    }
    return swapped;
}

}  // namespace

std::optional<std::string> installed_addon_version(const fs::path& addons_dir) {
    const auto text = base::read_file_limited(addons_dir / k_addon / "Brimvale.toc", k_max_toc_bytes);
    if (!text || !base::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    std::string_view rest = *text;
    constexpr std::string_view k_tag = "## Version:";
    while (!rest.empty()) {
        const std::string_view line = base::take_line(rest);
        if (line.starts_with(k_tag)) {
            return std::string(base::trim_white_space(line.substr(k_tag.size())));
        }
    }
    return std::nullopt;
}

std::expected<void, std::string> copy_dir(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(destination), ec.message()));
    }
    fs::directory_iterator it(source, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(source), ec.message()));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;  // an unreadable rest of the listing is skipped
        }
        const auto& entry = *it;
        const auto kind = platform::path_kind(entry.path());
        if (kind == platform::PathKind::None || kind == platform::PathKind::Link) {
            continue;
        }
        const auto target = destination / entry.path().filename();
        if (kind == platform::PathKind::Directory) {
            if (auto copied = copy_dir(entry.path(), target); !copied) {
                return copied;
            }
            continue;
        }
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            return std::unexpected(fmt::format("copy {}: {}", base::path_to_utf8(entry.path()), ec.message()));
        }
    }
    return {};
}

std::expected<bool, std::string> restore_cut_short_addon(const fs::path& addons_dir) {
    return platform::restore_replaced_folder(addons_dir / k_addon);
}

bool addon_folder_is_kept_link(const fs::path& addons_dir) {
    return platform::is_link(addons_dir / k_addon);
}

namespace {

std::expected<AddonBackup, std::string> refresh_through_staging(const fs::path& addons_dir,
                                                                const fs::path& package_addon_dir,
                                                                const fs::path& backup_dir) {
    if (!is_plain_file(package_addon_dir / "Brimvale.toc")) {
        return std::unexpected(std::string("the update package has no Brimvale/Brimvale.toc"));
    }
    const auto staging = addons_dir / k_staging;
    if (platform::is_unremovable_link(staging)) {
        // Removing it here would go through it into the folder it leads to.
        return std::unexpected(fmt::format(
            "{} is a link to another folder, which Brimvale leaves as it is. To update the addon here, delete the "
            "link (the folder it leads to stays) and update again.",
            base::path_to_utf8(staging)));
    }
    const auto installed = addons_dir / k_addon;
    AddonBackup backup{addons_dir, std::nullopt, {}};
    if (is_real_dir(installed)) {
        backup.backup = backup_dir / k_addon;
        if (platform::name_exists(*backup.backup)) {
            if (auto removed = remove_tree(*backup.backup, ""); !removed) {
                return std::unexpected(removed.error());
            }
        }
        if (auto copied = copy_dir(installed, *backup.backup); !copied) {
            return std::unexpected(copied.error());
        }
    }
    // A leftover of an earlier failed refresh goes first, a link as a link; one that cannot go
    // would be written through or merged into the new addon.
    if (auto removed = remove_tree(staging, "remove "); !removed) {
        return std::unexpected(removed.error());
    }
    if (auto copied = copy_dir(package_addon_dir, staging); !copied) {
        return std::unexpected(copied.error());
    }
    if (backup.backup && is_plain_file(*backup.backup / k_marker) && !platform::name_exists(staging / k_marker)) {
        std::error_code ec;
        fs::copy_file(*backup.backup / k_marker, staging / k_marker, ec);
        if (ec) {
            return std::unexpected(fmt::format("keep {}: {}", k_marker, ec.message()));
        }
    }
    if (auto swapped = swap_in(staging, backup); !swapped) {
        return std::unexpected(swapped.error());
    }
    return backup;
}

}  // namespace

std::expected<AddonBackup, std::string> update_addon(const fs::path& addons_dir, const fs::path& package_addon_dir,
                                                     const fs::path& backup_dir) {
    const auto installed = addons_dir / k_addon;
    // Back in place, an addon that a cut short swap left aside is backed up and refreshed;
    // refreshed without it, a rollback would have no backup to restore.
    if (auto restored = restore_cut_short_addon(addons_dir); !restored) {
        return std::unexpected(restored.error());
    }
    auto backup = refresh_through_staging(addons_dir, package_addon_dir, backup_dir);
    auto kept = platform::remove_swap_leftovers(installed, addons_dir / k_staging);
    if (backup) backup->leftovers = std::move(kept);
    return backup;
}

std::expected<void, std::string> restore_addon(const AddonBackup& backup) {
    const auto installed = backup.addons_dir / k_addon;
    if (!backup.backup) {
        return remove_tree(installed, "remove ");  // there was no addon folder before, or only a link
    }
    // Swapped in as the refresh did, so that nothing is half deleted.
    const auto staging = backup.addons_dir / k_staging;
    auto restored = remove_tree(staging, "remove ");  // as in update_addon
    if (!restored) return restored;
    restored = copy_dir(*backup.backup, staging);
    if (restored) restored = platform::replace_folder(staging, installed);
    // What cannot be deleted now is named by the next install or refresh.
    static_cast<void>(platform::remove_swap_leftovers(installed, staging));
    return restored;
}

}  // namespace brimvale::update
