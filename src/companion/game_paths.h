#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/detect.h"
#include "update/context.h"

namespace brimvale::companion {

struct AppContext;

/// One flavour's addon folder that the updater refreshes; the folder need not exist.
using AddonTarget = update::AddonTarget;

/// The game folders that detection finds, with `wow_dir` as the explicit candidate.
[[nodiscard]] std::vector<std::filesystem::path> install_roots(const std::optional<std::string>& wow_dir);
/// The same over given detection inputs and layers.
[[nodiscard]] std::vector<std::filesystem::path> install_roots(const setup::WowEnvironment& env,
                                                               const setup::InstallFs& fs,
                                                               const setup::InstallRegistry& registry);

/// The flavour folders of each root in root order, sorted by name within a root. A folder
/// counts when its name is "_..._" (more than two bytes) or one of `names` exactly, and it
/// holds "WTF" or "Interface".
[[nodiscard]] std::vector<setup::FlavorDir> scan_flavor_folders(const std::vector<std::filesystem::path>& roots,
                                                                const std::vector<std::string>& names);
[[nodiscard]] std::optional<setup::FlavorDir> flavor_folder(const std::vector<std::string>& names,
                                                            const std::filesystem::path& entry);

/// Detection runs anew on every call.
[[nodiscard]] std::vector<setup::FlavorDir> installed_flavors(const AppContext& context);
/// The `wow_dir` setting when it is set but holds no flavour folder, for the programs to say
/// that no install was found there.
[[nodiscard]] std::optional<std::filesystem::path> wow_dir_without_install(const AppContext& context);

/// "SavedVariables/Brimvale.lua" of an account folder, else the legacy
/// "SavedVariables/ThistlemarCompanion.lua".
[[nodiscard]] std::optional<std::filesystem::path> saved_variables_file(const std::filesystem::path& account);
/// Every account's saved-variables file of one flavour, sorted by path.
[[nodiscard]] std::vector<std::filesystem::path> flavor_saved_variables_files(const setup::FlavorDir& flavor);
[[nodiscard]] std::vector<std::filesystem::path> list_saved_variables_files(const AppContext& context);

/// The "WoWCombatLog*.txt" of "Logs" with the latest write time (the later listed on ties).
[[nodiscard]] std::optional<std::filesystem::path> newest_combat_log(const setup::FlavorDir& flavor);
/// "Logs/WoWChatLog.txt" when it is a file.
[[nodiscard]] std::optional<std::filesystem::path> chat_log_path(const setup::FlavorDir& flavor);
/// The newest of the flavours' logs by write time; on ties the later flavour's.
[[nodiscard]] std::optional<std::filesystem::path> latest_combat_log(const std::vector<setup::FlavorDir>& flavors);
[[nodiscard]] std::optional<std::filesystem::path> latest_chat_log(const std::vector<setup::FlavorDir>& flavors);

[[nodiscard]] std::vector<AddonTarget> collect_addon_targets(std::vector<setup::FlavorDir> flavors);

}  // namespace brimvale::companion
