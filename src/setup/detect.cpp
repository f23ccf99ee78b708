/*
 * Collects folder texts that may lead to a game install and keeps those that hold up on disk.
 * WowEnvironment::capture gathers variables and drives first; detect_installs then takes the
 * ordered list from gather_candidates, maps each text to a native path and lets
 * resolve_install_root cut it back to the game folder. A folder counts as a game only if
 * list_flavors finds something in it, and that rests on is_flavor_folder. Detection reaches files
 * and the registry through the interfaces it is given, so a tree in memory can replace the disk.
 */
#include "setup/detect.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/path_text.h"
#include "base/utf8.h"
#include "platform/wine.h"
#include "platform/winpath.h"
#include "setup/launcher.h"

namespace brimvale::setup {
namespace {

// The text is kept as its source gave it, with quotes and trailing separators still on;
// detect_installs trims and maps it through native_path.
struct Candidate {
    std::string text;
    CandidateSource source;
};

struct RegistryRow {
    std::string_view key;
    std::string_view value;
};

// All rows are read under LocalMachine, in this order. WOW6432Node is where 64-bit Windows keeps
// the values of 32-bit programs, so some keys are listed both with and without it.
constexpr std::array<RegistryRow, 7> k_registry_rows{{
    {"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft", "InstallPath"},
    {"SOFTWARE\\Blizzard Entertainment\\World of Warcraft", "InstallPath"},
    {"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft\\Classic", "InstallPath"},
    {"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft\\Classic Era", "InstallPath"},
    {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\World of Warcraft", "InstallLocation"},
    {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\World of Warcraft Classic",
     "InstallLocation"},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\World of Warcraft", "InstallLocation"},
}};

// Relative to a drive's root and written with backslashes; gather_candidates splits them into
// components, so they hold on Linux too.
constexpr std::array<std::string_view, 8> k_drive_scan_folders{
    "World of Warcraft",
    "Games\\World of Warcraft",
    "Program Files (x86)\\World of Warcraft",
    "Program Files\\World of Warcraft",
    "Blizzard\\World of Warcraft",
    "Battle.net\\World of Warcraft",
    "Games\\Blizzard\\World of Warcraft",
    "Blizzard Games\\World of Warcraft",
};

struct FlavorRow {
    std::string_view folder;
    std::string_view flavor;
};

// Matched exactly, letter case included. The table only labels folders: one that is absent here
// can still qualify as a flavour folder and is then labelled "unknown".
constexpr std::array<FlavorRow, 14> k_flavors{{
    {"_retail_", "retail"},
    {"_ptr_", "retail"},
    {"_xptr_", "retail"},
    {"_beta_", "retail"},
    {"_classic_era_", "classic-era"},
    {"_classic_era_ptr_", "classic-era"},
    {"_classic_era_beta_", "classic-era"},
    {"_classic_", "classic-progression"},
    {"_classic_ptr_", "classic-progression"},
    {"_anniversary_", "classic-progression"},
    {"_forever_", "wow-forever"},
    {"_forever_ptr_", "wow-forever"},
    {"_forever_beta_", "wow-forever"},
    {"_camelot_", "wow-forever"},
}};

bool has_flavor_folder_name(std::string_view name) {
    // The length test keeps out "_" and "__", which would pass the two underscore tests, and it
    // runs before front() and back(), which need a non-empty name.
    return base::is_valid_utf8(name) && name.size() > 2 && name.front() == '_' && name.back() == '_';
}

// Accepts "Wow.exe" and "WowClassic.exe" alike, since only the start and the end of the lowercased
// name are compared.
bool names_game_executable(std::string_view name) {
    if (!base::is_valid_utf8(name)) {
        return false;
    }
    const std::string lower = base::ascii_lower(name);
    return lower.starts_with("wow") && lower.ends_with(".exe");
}

// Blanks, then double quotes, then trailing separators, as the launcher and registry write
// folders ("\"C:\\Games\\World of Warcraft\\\"").
std::string trim_candidate(std::string_view raw) {
    // `text` below is a view into this string, so it has to stay alive until the copy is returned.
    const std::string decoded = base::decode_utf8_lossy(raw);
    std::string_view text = base::trim_white_space(decoded);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    while (!text.empty() && platform::is_path_separator(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Gives no value when the trimmed text cannot be mapped with the drives in `env`; detect_installs
// then skips the candidate.
std::optional<std::filesystem::path> native_path(const WowEnvironment& env, std::string_view text) {
    return platform::map_windows_path(trim_candidate(text), env.drives);
}

void add_launcher_candidates(const WowEnvironment& env, const InstallFs& fs, std::vector<Candidate>& out) {
    // Builds the path in Windows form and maps it to a native one only at the end, because the
    // base folder may itself be a drive-letter path inside a Wine prefix. An unset base, an
    // unmappable path and an unreadable file all end as no value, so that launcher file adds no
    // candidates.
    auto read_below = [&](const std::optional<std::string>& base_dir,
                          std::initializer_list<std::string_view> names) -> std::optional<std::string> {
        if (!base_dir) return std::nullopt;
        std::string path = *base_dir;
        for (std::string_view name : names) path = platform::join_windows_path(path, name);
        auto native = platform::map_windows_path(path, env.drives);
        if (!native) return std::nullopt;
        return fs.read(*native);
    };
    if (auto config = read_below(env.appdata, {"Battle.net", "Battle.net.config"})) {
        for (std::string& path : battle_net_config_paths(*config)) {
            out.push_back({std::move(path), CandidateSource::BattleNet});
        }
    }
    if (auto db = read_below(env.programdata, {"Battle.net", "Agent", "product.db"})) {
        for (std::string& path : product_db_paths(*db)) {
            out.push_back({std::move(path), CandidateSource::BattleNet});
        }
    }
}

// The order of the pushes is a rule, not a convenience: detect_installs keeps the first candidate
// that reaches a folder, and with it that candidate's source. Moving the drive scan up, for
// instance, would relabel installs that the registry also names. Nothing is checked for existence
// here.
std::vector<Candidate> gather_candidates(const WowEnvironment& env, const InstallFs& fs,
                                         const InstallRegistry& registry) {
    std::vector<Candidate> candidates;
    if (env.explicit_dir) {
        candidates.push_back({base::path_to_utf8(*env.explicit_dir), CandidateSource::Configured});
    }
    if (env.env_dir) {
        candidates.push_back({*env.env_dir, CandidateSource::Env});
    }
    add_launcher_candidates(env, fs, candidates);
    for (const RegistryRow& row : k_registry_rows) {
        if (auto text = registry.read_string(RegistryHive::LocalMachine, row.key, row.value)) {
            candidates.push_back({std::move(*text), CandidateSource::Registry});
        }
    }
    for (const platform::DriveRoot& drive : env.drives) {
        for (std::string_view folder : k_drive_scan_folders) {
            // The root is already native, so the folder is appended one component at a time:
            // "Games\World of Warcraft" adds "Games" and then "World of Warcraft". Appended whole,
            // it would be a single odd file name on Linux, where a backslash does not separate
            // folders.
            std::filesystem::path path = drive.root;
            for (const std::string& name : platform::parse_windows_path(folder).components) path /= name;
            candidates.push_back({base::path_to_utf8(path), CandidateSource::DriveScan});
        }
    }
    return candidates;
}

// Turns the Wine folders into the same optional text that the environment variables give, so
// capture can store either in one field.
std::optional<std::string> string_of(std::optional<std::filesystem::path> path) {
    if (!path) return std::nullopt;
    return base::path_to_utf8(*path);
}

}  // namespace

std::string_view candidate_source_name(CandidateSource source) {
    switch (source) {
    case CandidateSource::Configured: return "Configured";
    case CandidateSource::Env: return "Env";
    case CandidateSource::BattleNet: return "BattleNet";
    case CandidateSource::Registry: return "Registry";
    case CandidateSource::DriveScan: return "DriveScan";
    case CandidateSource::Picker: return "Picker";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; without
    // it the function would end without returning.
    return "Configured";
}

WowEnvironment WowEnvironment::capture(std::optional<std::filesystem::path> explicit_dir) {
    return capture(std::move(explicit_dir), platform::SystemEnvironment{});
}

WowEnvironment WowEnvironment::capture(std::optional<std::filesystem::path> explicit_dir,
                                       const platform::Environment& env) {
    WowEnvironment out;
    out.explicit_dir = std::move(explicit_dir);
    out.env_dir = env.get("BRIMVALE_WOW_DIR");
    if (!out.env_dir) {
        out.env_dir = env.get("THISTLEMAR_WOW_DIR");
    }
    // Looked up once for both folders below. It serves only as a fallback: a variable that is set
    // wins over the folder in the prefix.
    const auto prefix = platform::wine_prefix(env);
    out.appdata = env.get("APPDATA");
    if (!out.appdata && prefix) {
        out.appdata = string_of(platform::wine_roaming_app_data(*prefix, env));
    }
    out.programdata = env.get("PROGRAMDATA");
    if (!out.programdata && prefix) {
        out.programdata = string_of(platform::wine_program_data(*prefix));
    }
    // The list made here serves twice: it maps drive-letter paths in detection, and it gives the
    // roots for the drive scan.
    out.drives = platform::existing_drive_roots(*platform::open_system_drive_map(env));
    return out;
}

// Runs each candidate through mapping, root resolution and the duplicate test, and drops it at the
// first that fails. With "C:\Games\World of Warcraft\_retail_" configured, the drive scan's
// "C:\Games\World of Warcraft" leads to the same root, so one install remains, with source
// Configured.
std::vector<WowInstall> detect_installs(const WowEnvironment& env, const InstallFs& fs,
                                        const InstallRegistry& registry) {
    std::vector<WowInstall> installs;
    // The folder each install resolves to: a link or junction to a game found otherwise too (a
    // configured folder through a link, and the drive scan) is the same install.
    std::vector<std::string> real_roots;
    for (const Candidate& candidate : gather_candidates(env, fs, registry)) {
        auto native = native_path(env, candidate.text);
        if (!native) continue;
        auto root = resolve_install_root(fs, *native);
        if (!root) continue;
        // When the links cannot be resolved, the root stands in for its real path, so the install
        // is still reported and still compared with the others.
        const std::string real = base::path_to_utf8(fs.real_folder(*root).value_or(*root));
        const bool known = std::ranges::any_of(
            real_roots, [&](const std::string& found) { return platform::same_windows_path(found, real); });
        if (known) continue;
        // The install keeps the root as it was found, while the resolved path goes only into
        // `real_roots`. Both lists must grow together, or a later duplicate would go unnoticed.
        installs.push_back({*root, list_flavors(fs, *root), candidate.source});
        real_roots.push_back(real);
    }
    return installs;
}

std::optional<std::filesystem::path> resolve_install_root(const InstallFs& fs, const std::filesystem::path& path) {
    platform::WindowsPath parsed = platform::parse_windows_path(trim_candidate(base::path_to_utf8(path)));
    // Finds the first component shaped like a flavour folder, by name alone. From "C:\Games\World
    // of Warcraft\_retail_\Interface\AddOns" the cut leaves "C:\Games\World of Warcraft". Without
    // a match the iterator is the end, the erase removes nothing and the path itself is tested.
    auto flavor = std::ranges::find_if(parsed.components, [](const std::string& name) {
        return name != ".." && has_flavor_folder_name(name);
    });
    parsed.components.erase(flavor, parsed.components.end());
    const std::string root = parsed.to_string();
    // The name match proves nothing about the disk, so the remaining folder must really hold a
    // flavour folder. An empty root is refused before it is listed.
    if (root.empty() || list_flavors(fs, base::path_from_utf8(root)).empty()) {
        return std::nullopt;
    }
    return base::path_from_utf8(root);
}

std::vector<FlavorDir> list_flavors(const InstallFs& fs, const std::filesystem::path& root) {
    std::vector<FlavorDir> flavors;
    for (const std::filesystem::path& entry : fs.read_dir(root)) {
        if (auto flavor = is_flavor_folder(fs, entry)) {
            flavors.push_back(std::move(*flavor));
        }
    }
    // Folders are listed in whatever order the system gives, so sorting makes the result
    // repeatable: "_classic_", then "_classic_era_", then "_retail_".
    std::ranges::stable_sort(flavors, {}, &FlavorDir::folder);
    return flavors;
}

std::optional<FlavorDir> is_flavor_folder(const InstallFs& fs, const std::filesystem::path& path) {
    const auto components = platform::parse_windows_path(base::path_to_utf8(path)).components;
    // The name is tested before the disk is asked, so ordinary entries of a game folder cost no
    // file-system call. The empty test must come first, as back() needs a component.
    if (components.empty() || !has_flavor_folder_name(components.back()) || !fs.is_dir(path)) {
        return std::nullopt;
    }
    const std::string& name = components.back();
    // One sign is enough, and the entries are listed only when neither folder exists.
    const bool qualifies = fs.is_dir(path / "Interface") || fs.is_dir(path / "WTF") ||
                           std::ranges::any_of(fs.read_dir(path), [](const std::filesystem::path& entry) {
                               return names_game_executable(base::path_to_utf8(entry.filename()));
                           });
    if (!qualifies) {
        return std::nullopt;
    }
    // The folder name keeps its letter case, so "_Retail_" qualifies here but gets the flavour
    // "unknown".
    return FlavorDir{name, path, std::string(flavor_of_folder(name))};
}

// The result points at string literals, so it stays valid for the whole run.
std::string_view flavor_of_folder(std::string_view name) {
    for (const FlavorRow& row : k_flavors) {
        if (row.folder == name) return row.flavor;
    }
    return "unknown";
}

// Only joins the names; the folder need not exist.
std::filesystem::path addons_dir(const std::filesystem::path& flavor_path) {
    return flavor_path / "Interface" / "AddOns";
}

}  // namespace brimvale::setup
