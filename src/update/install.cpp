/*
 * Runs an update from version check to relaunch, and undoes it when a later step fails.
 * `install_update` chains `fetch_update`, which downloads and unpacks without touching the
 * installed program, and `install_fetched`, which installs and starts the new version.
 * `install_package` swaps the executables, refreshes the addons and writes the pending marker,
 * collecting in an `InstallRecord` what `rollback_install` needs. That record must therefore
 * outlive the relaunch attempt.
 */
#include "update/install.h"

#include "base/path_text.h"
#include "base/sha256.h"
#include "update/context.h"
#include "update/download.h"
#include "update/extract.h"
#include "update/manifest.h"
#include "update/markers.h"
#include "update/version.h"

#include <fmt/format.h>

#include <ranges>

namespace brimvale::update {

std::filesystem::path addon_backup_dir(const UpdateContext& context, const AddonTarget& target) {
    // Two installs have flavour folders of the same name; the AddOns folder tells them apart.
    const std::string path = target.addons_dir.lexically_normal().string();
    // Normalising first makes "x/./AddOns" and "x/AddOns" hash alike. The target "_retail_" gives
    // "_retail_-" followed by the first 12 hexadecimal digits of the hash.
    const std::string folder = fmt::format("{}-{}", target.name, base::sha256_hex(path).substr(0, 12));
    return context.updates_dir / "backup" / context.running_version / folder;
}

std::expected<InstallRecord, std::string> install_package(const UpdateContext& context, const Manifest& manifest,
                                                          const std::filesystem::path& extracted) {
    auto swap = prepare_swap(context.install_dir, extracted, executable_names());
    if (!swap) {
        return std::unexpected(swap.error());
    }
    if (auto swapped = run_swap(*swap, context.log.sink()); !swapped) {
        return std::unexpected(swapped.error());
    }
    // The record takes over the swap before any addon is touched, so a failure from here on can
    // put the executables back.
    InstallRecord record{std::move(*swap), {}};
    for (const auto& target : context.addon_targets) {
        // An addon that a cut short swap left aside counts as installed once it is back.
        if (auto restored = restore_cut_short_addon(target.addons_dir); !restored) {
            context.log.write(fmt::format("could not put back the addon in {}: {}", base::path_to_utf8(target.addons_dir),
                                          restored.error()));
        } else if (*restored) {
            context.log.write(fmt::format("put back the addon in {} that an interrupted install or update had moved aside",
                                          base::path_to_utf8(target.addons_dir)));
        }
        if (!installed_addon_version(target.addons_dir)) {
            continue;  // no addon is installed where there was none
        }
        if (addon_folder_is_kept_link(target.addons_dir)) {
            // The player's own copy: a refresh would replace the link with nothing for a rollback
            // to put back (and under Wine fail on it, rolling back every update).
            context.log.write(fmt::format("left the addon in {} as it is: its folder is a link to another folder",
                                          base::path_to_utf8(target.addons_dir)));
            continue;
        }
        const auto backup_dir = addon_backup_dir(context, target);
        auto backup = update_addon(target.addons_dir, extracted / "Brimvale", backup_dir);
        if (!backup) {
            context.log.write(
                fmt::format("addon update failed in {}: {}; rolling back", base::path_to_utf8(target.addons_dir), backup.error()));
            // The record holds the targets refreshed before this one, so one failing addon undoes
            // those and the executables too.
            rollback_install(context, record);
            return std::unexpected(backup.error());
        }
        context.log.write(
            fmt::format("updated the addon in {} (backup: {})", base::path_to_utf8(target.addons_dir), base::path_to_utf8(backup_dir)));
        // Leftovers are logged but do not fail the update. This must come before the backup is
        // moved into the record.
        for (const auto& kept : backup->leftovers) context.log.write(fmt::format("could not delete {}", kept));
        record.addon_backups.push_back(std::move(*backup));
    }
    // Written once the executables and addons are in place, so the marker does not announce a
    // half-finished install. If it cannot be written, the whole install is undone.
    if (auto written = write_pending(context.updates_dir, {manifest.version, context.running_version, unix_now()});
        !written) {
        rollback_install(context, record);
        return std::unexpected(written.error());
    }
    return record;
}

void rollback_install(const UpdateContext& context, const InstallRecord& record) {
    rollback_swap(record.swap, context.log.sink());
    // Last refreshed, first restored: where two targets are one folder, the later backup holds
    // what the earlier refresh installed.
    for (const auto& backup : std::views::reverse(record.addon_backups)) {
        if (auto restored = restore_addon(backup); restored) {
            context.log.write(fmt::format("restored the previous addon in {}", base::path_to_utf8(backup.addons_dir)));
        } else {
            // A failed restore is logged and the loop goes on, so the other addons still get their
            // old version back.
            context.log.write(
                fmt::format("ADDON RESTORE FAILED in {}: {}", base::path_to_utf8(backup.addons_dir), restored.error()));
        }
    }
    // Comes last, after the old files have been put back as far as possible.
    clear_markers(context.updates_dir);
}

std::expected<std::filesystem::path, std::string> fetch_update(const UpdateContext& context,
                                                               const Manifest& manifest) {
    // Refused before anything is downloaded, so neither the running version nor an older one can
    // be installed this way.
    if (!is_newer(manifest.version, context.running_version)) {
        return std::unexpected(
            fmt::format("v{} is not newer than v{}", manifest.version, context.running_version));
    }
    context.log.write(fmt::format("installing v{} over v{}", manifest.version, context.running_version));
    const auto package = download_package(context, manifest);
    if (!package) {
        return std::unexpected(package.error());
    }
    return extract_package(context, manifest, *package);
}

std::expected<void, std::string> install_fetched(const UpdateContext& context, const Manifest& manifest,
                                                 const std::filesystem::path& extracted, const Relaunch& relaunch) {
    const auto record = install_package(context, manifest, extracted);
    if (!record) {
        return std::unexpected(record.error());
    }
    context.log.write("relaunching");
    // The old program is still running here, which is what allows it to roll back when the new one
    // does not start.
    if (auto started = relaunch(context.install_dir); !started) {
        context.log.write(
            fmt::format("relaunch failed: {}; rolling back to v{}", started.error(), context.running_version));
        rollback_install(context, *record);
        // Not logged: the caller shows it, and an echoing log would print it twice.
        return std::unexpected(fmt::format("the update was rolled back: {}", started.error()));
    }
    context.log.write(fmt::format("v{} is running; v{} exits", manifest.version, context.running_version));
    // Only reached once the relaunch has succeeded; the failure path above clears the markers
    // through `rollback_install`.
    clear_markers(context.updates_dir);
    return {};
}

std::expected<void, std::string> install_update(const UpdateContext& context, const Manifest& manifest,
                                                const Relaunch& relaunch) {
    // A failure up to this point needs no rollback, since only the updates folder has been written
    // to.
    const auto extracted = fetch_update(context, manifest);
    if (!extracted) {
        return std::unexpected(extracted.error());
    }
    return install_fetched(context, manifest, *extracted, relaunch);
}

}  // namespace brimvale::update
