#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "setup/install_fs.h"

namespace brimvale::setup {

/// The registry reads of install detection.
using InstallRegistry = platform::Registry;
using platform::RegistryHive;

/// Where a candidate game folder came from. The names are also shown to the player.
enum class CandidateSource : std::uint8_t {
    Configured = 0,
    Env = 1,
    BattleNet = 2,
    Registry = 3,
    DriveScan = 4,
    Picker = 5,  // a folder the player picked; detection itself never gives it
};

/// "Configured", "Env", "BattleNet", "Registry", "DriveScan" or "Picker".
[[nodiscard]] std::string_view candidate_source_name(CandidateSource source);

/// One flavour folder of an install, such as "_retail_".
struct FlavorDir {
    std::string folder;
    std::filesystem::path path;
    /// "retail", "classic-era", "classic-progression", "wow-forever" or "unknown".
    std::string flavor;
    friend bool operator==(const FlavorDir&, const FlavorDir&) = default;
};

/// One game install: the folder that holds the flavour folders.
struct WowInstall {
    std::filesystem::path root;
    /// Sorted by `folder`; never empty.
    std::vector<FlavorDir> flavors;
    /// The source of the first candidate that led to this folder.
    CandidateSource source = CandidateSource::Configured;
    friend bool operator==(const WowInstall&, const WowInstall&) = default;
};

/// The inputs of one detection.
struct WowEnvironment {
    /// The caller's game folder (the configured one, or one the player picked).
    std::optional<std::filesystem::path> explicit_dir;
    /// BRIMVALE_WOW_DIR; only when that is not set at all, THISTLEMAR_WOW_DIR.
    std::optional<std::string> env_dir;
    /// APPDATA and PROGRAMDATA; on Linux, when unset, the Wine prefix's roaming folder and
    /// program-data folder.
    std::optional<std::string> appdata;
    std::optional<std::string> programdata;
    /// The drives C: to Z: whose root is a folder, of any kind, in letter order: on Linux the Wine
    /// prefix's drive links, through which paths with a drive letter, wherever they were read,
    /// are found. On Windows every path is used as it is written, shares included.
    std::vector<platform::DriveRoot> drives;

    /// Reads the process environment and lists the drives.
    [[nodiscard]] static WowEnvironment capture(std::optional<std::filesystem::path> explicit_dir);
    /// As above, from the given environment (its Wine prefix, user and variables).
    [[nodiscard]] static WowEnvironment capture(std::optional<std::filesystem::path> explicit_dir,
                                                const platform::Environment& env);
};

/// Every game install found, in candidate order: the caller's folder, the environment variable,
/// the launcher's files, the registry, then a scan of the usual folders on every drive. A
/// candidate that leads to no flavour folder, or to a game folder already found, is dropped.
/// Never fails: a source that cannot be read gives nothing.
[[nodiscard]] std::vector<WowInstall> detect_installs(const WowEnvironment& env, const InstallFs& fs,
                                                      const InstallRegistry& registry);

/// The game folder a path names: the path itself, or the folder above the first flavour folder
/// in it, with blanks, double quotes and trailing separators trimmed. No value unless that
/// folder holds a flavour folder.
[[nodiscard]] std::optional<std::filesystem::path> resolve_install_root(const InstallFs& fs,
                                                                        const std::filesystem::path& path);

/// The flavour folders of a game folder, sorted by folder name.
[[nodiscard]] std::vector<FlavorDir> list_flavors(const InstallFs& fs, const std::filesystem::path& root);

/// The flavour folder at `path`: a directory named "_..._" that holds "Interface", "WTF" or a
/// "wow*.exe" file.
[[nodiscard]] std::optional<FlavorDir> is_flavor_folder(const InstallFs& fs, const std::filesystem::path& path);

/// The flavour id of a flavour-folder name (letter case matters), "unknown" for names outside
/// the table.
[[nodiscard]] std::string_view flavor_of_folder(std::string_view name);

/// The folder that holds a flavour's addons: "Interface/AddOns" in it.
[[nodiscard]] std::filesystem::path addons_dir(const std::filesystem::path& flavor_path);

}  // namespace brimvale::setup
