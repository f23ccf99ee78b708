/*
 * Finds the game installs, reads the addon and newest combat log of each flavour folder, and
 * condenses the result into a bit mask. detect_setup does the reading; setup_flags then works from
 * that result, the link state and the embedded addon version, without looking at the folders
 * again.
 */
#include "desktop/detection.h"

#include <algorithm>

#include "platform/env.h"
#include "platform/registry.h"
#include "setup/install_fs.h"

namespace brimvale::desktop {

DetectionResult detect_setup(const std::optional<std::filesystem::path>& wow_dir) {
    DetectionResult result;
    const platform::SystemEnvironment env;
    const auto registry = platform::open_system_registry(env);
    const setup::SystemInstallFs fs;
    result.installs = setup::detect_installs(setup::WowEnvironment::capture(wow_dir, env), fs, *registry);
    for (const auto& install : result.installs) {
        for (const auto& flavor : install.flavors) {
            const auto addons = setup::addons_dir(flavor.path);
            // Both lists get one entry per flavour folder in the same pass, so equal indexes mean
            // the same folder.
            result.addons.push_back({.flavor = flavor,
                                     .addon = setup::installed_addon(addons),
                                     .kept_link = setup::addon_folder_is_kept_link(addons)});
            result.logs.push_back({.flavor = flavor, .status = setup::log_status(flavor.path)});
        }
    }
    return result;
}

std::uint32_t setup_flags(const DetectionResult& detection, bool linked) {
    const std::string carried = setup::embedded_addon_version();
    const auto current = [&](const AddonEntry& entry) {
        // A kept link counts whatever its version reads: no install can change it here.
        return entry.kept_link || (entry.addon && entry.addon->name == "Brimvale" && entry.addon->version == carried);
    };
    const auto advanced = [](const LogEntry& entry) { return entry.status.header && entry.status.header->advanced; };
    std::uint32_t flags = 0;
    if (!detection.installs.empty()) flags |= setup_bit::game;
    // all_of holds for an empty list, so the first test keeps the bit clear when there are no
    // flavour folders. One current folder beside one lacking the addon also leaves it clear.
    if (!detection.addons.empty() && std::ranges::all_of(detection.addons, current)) flags |= setup_bit::addon;
    if (linked) flags |= setup_bit::linked;
    if (std::ranges::any_of(detection.logs, advanced)) flags |= setup_bit::logging;
    return flags;
}

}  // namespace brimvale::desktop
