#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "update/log.h"

namespace brimvale::update {

/// One flavour's addon folder that an update refreshes.
struct AddonTarget {
    /// The flavour folder's name, such as "_retail_".
    std::string name;
    /// The flavour folder joined with "Interface" and "AddOns"; it need not exist.
    std::filesystem::path addons_dir;
};

/// Everything an install is handed: the updater knows nothing of settings or detection.
struct UpdateContext {
    /// Normalised server origin, no trailing slash.
    std::string origin;
    std::filesystem::path updates_dir;
    /// Folder of the running executable.
    std::filesystem::path install_dir;
    std::vector<AddonTarget> addon_targets;
    std::string running_version;
    UpdateLog log;
};

}  // namespace brimvale::update
