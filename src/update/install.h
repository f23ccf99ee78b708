#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "update/addon.h"
#include "update/swap.h"

namespace brimvale::update {

struct AddonTarget;
struct Manifest;
struct UpdateContext;

/// What an install changed, for a later rollback.
struct InstallRecord {
    ExeSwap swap;
    /// One per refreshed addon, in refresh order.
    std::vector<AddonBackup> addon_backups;
};

/// Starts the newly installed program in the install folder and returns once it has confirmed
/// its start, or with the reason it did not.
using Relaunch = std::function<std::expected<void, std::string>(const std::filesystem::path& install_dir)>;

/// Where the refresh of `target` keeps its backup: updates folder \ "backup" \ running version
/// \ the target's name, a dash and a short hash of its AddOns folder, so that two installs
/// with flavour folders of the same name keep a backup each.
[[nodiscard]] std::filesystem::path addon_backup_dir(const UpdateContext& context, const AddonTarget& target);

/// Downloads, verifies and unpacks the release, swaps both programs, refreshes every installed
/// addon, leaves the hand-over marker and relaunches. A relaunch that fails rolls everything
/// back: "the update was rolled back: {}".
[[nodiscard]] std::expected<void, std::string> install_update(const UpdateContext& context, const Manifest& manifest,
                                                              const Relaunch& relaunch);

/// The steps of `install_update` before anything installed changes: checks that the release is
/// newer, then downloads, verifies and unpacks it. Gives the extraction folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> fetch_update(const UpdateContext& context,
                                                                             const Manifest& manifest);

/// The steps of `install_update` from the first change to the outcome: `install_package`, the
/// relaunch, and the rollback of a failed one ("the update was rolled back: {}").
[[nodiscard]] std::expected<void, std::string> install_fetched(const UpdateContext& context, const Manifest& manifest,
                                                               const std::filesystem::path& extracted,
                                                               const Relaunch& relaunch);

/// Swaps the programs and refreshes the addons from an extracted package, then writes
/// "pending.json". Any failure undoes what was done before it returns.
[[nodiscard]] std::expected<InstallRecord, std::string> install_package(const UpdateContext& context,
                                                                        const Manifest& manifest,
                                                                        const std::filesystem::path& extracted);

/// Restores the programs and addons of `record` (the addons in the reverse order of their
/// refreshes) and clears the markers; never stops early.
void rollback_install(const UpdateContext& context, const InstallRecord& record);

}  // namespace brimvale::update
