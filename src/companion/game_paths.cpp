/*
 * Finds the game's files on disk: install roots, flavour folders, saved variables, and combat and
 * chat logs. Detection yields the roots, `scan_flavor_folders` turns them into `FlavorDir`
 * records, and the file finders take those records and look below "WTF" or "Logs". Nothing found
 * is remembered between calls, so each call reads the disk as it is at that moment. No function
 * here reports a file-system error, so an empty result can mean either that nothing is there or
 * that it could not be read.
 */
#include "companion/game_paths.h"

#include <algorithm>
#include <system_error>

#include "base/path_text.h"
#include "base/utf8.h"
#include "companion/context.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

namespace {

// Reads that answer "no" or "nothing" on any error, as detection's own.
const setup::InstallFs& system_fs() {
    // Built at the first use and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const setup::SystemInstallFs fs;
    return fs;
}

// The entries of a folder in listing order, with the times the listing carries; nothing when
// it cannot be listed, and the entries read so far when listing stops part way.
std::vector<fs::directory_entry> list_entries(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    // `increment(ec)` is used because `++` would throw on a listing error; `ec` is tested before
    // the iterator is compared or read.
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        out.push_back(*it);
    }
    return out;
}

// Case counts: "WoWCombatLog.txt" and "WoWCombatLog-1.txt" pass, "WoWChatLog.txt" and
// "wowcombatlog.txt" do not.
bool is_combat_log_name(std::string_view name) {
    return name.size() > 11 && name.starts_with("WoWCombatLog") && name.ends_with(".txt");
}

// Only a regular file (links followed) is a log: a folder or a pipe of a log's name taken in
// its place would hide the game's own log.
bool is_log_file(const fs::directory_entry& entry) {
    // With an error the answer is false, so an entry that cannot be examined is no log.
    std::error_code ec;
    return entry.is_regular_file(ec);
}

bool is_log_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The newest path by write time; a path whose time cannot be read is older than any dated one,
// and on equal times the later one wins.
std::optional<fs::path> newest_by_time(const std::vector<fs::path>& paths) {
    std::optional<fs::path> best;
    std::optional<fs::file_time_type> best_time;
    for (const auto& p : paths) {
        std::error_code ec;
        const auto time = fs::last_write_time(p, ec);
        const std::optional<fs::file_time_type> t = ec ? std::nullopt : std::optional(time);
        // A dated path wins over an undated one, and an undated one only replaces another undated
        // one. With the times none, 10, 10, none the third path is kept: the second beats the
        // undated first, the third ties with it and comes later, and the fourth has no time to win
        // with.
        const bool take = !best || (t ? !best_time || *t >= *best_time : !best_time);
        if (take) {
            best = p;
            best_time = t;
        }
    }
    return best;
}

}  // namespace

std::vector<fs::path> install_roots(const setup::WowEnvironment& env, const setup::InstallFs& fs,
                                    const setup::InstallRegistry& registry) {
    std::vector<fs::path> roots;
    // The order of detection is kept, and with it the order of everything that is later listed per
    // root.
    for (auto& install : setup::detect_installs(env, fs, registry)) roots.push_back(std::move(install.root));
    return roots;
}

// Supplies the machine's own environment, registry and file system; the overload above does the
// work on whatever layers it is given.
std::vector<fs::path> install_roots(const std::optional<std::string>& wow_dir) {
    const platform::SystemEnvironment env;
    const auto registry = platform::open_system_registry(env);
    const setup::SystemInstallFs fs;
    const auto explicit_dir = wow_dir ? std::optional<fs::path>(base::path_from_utf8(*wow_dir)) : std::nullopt;
    return install_roots(setup::WowEnvironment::capture(explicit_dir, env), fs, *registry);
}

std::optional<setup::FlavorDir> flavor_folder(const std::vector<std::string>& names, const fs::path& entry) {
    const std::string name = base::path_to_utf8(entry.filename());
    // The name goes on as text in the record, so a folder whose name is not valid UTF-8 is left
    // out.
    if (!base::is_valid_utf8(name)) return std::nullopt;
    // "_retail_" passes. The length test keeps out "_", whose first and last byte are the same
    // one, and "__", which has nothing between them.
    const bool underscored = name.size() > 2 && name.front() == '_' && name.back() == '_';
    if (!underscored && std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
    // Comes after the name tests, so the disk is only asked about folders whose name already fits.
    if (!system_fs().is_dir(entry / "WTF") && !system_fs().is_dir(entry / "Interface")) return std::nullopt;
    return setup::FlavorDir{name, entry, std::string(setup::flavor_of_folder(name))};
}

std::vector<setup::FlavorDir> scan_flavor_folders(const std::vector<fs::path>& roots,
                                                  const std::vector<std::string>& names) {
    std::vector<setup::FlavorDir> out;
    for (const auto& root : roots) {
        std::vector<setup::FlavorDir> found;
        for (const auto& entry : system_fs().read_dir(root)) {
            if (auto flavor = flavor_folder(names, entry)) found.push_back(std::move(*flavor));
        }
        // Sorted per root and not over the whole result, so that root order comes first: a root A
        // with "_retail_" and "_classic_" and a root B with "_beta_" give A's "_classic_", A's
        // "_retail_", then B's "_beta_".
        std::stable_sort(found.begin(), found.end(),
                         [](const setup::FlavorDir& a, const setup::FlavorDir& b) { return a.folder < b.folder; });
        std::move(found.begin(), found.end(), std::back_inserter(out));
    }
    return out;
}

std::vector<setup::FlavorDir> installed_flavors(const AppContext& context) {
    return scan_flavor_folders(install_roots(context.config.wow_dir), context.config.flavor_dirs);
}

std::optional<fs::path> wow_dir_without_install(const AppContext& context) {
    if (!context.config.wow_dir) return std::nullopt;
    const fs::path dir = base::path_from_utf8(*context.config.wow_dir);
    // Detection over the folder alone: its drive mapping and flavour-folder rules, no other source.
    auto env = setup::WowEnvironment::capture(dir, platform::SystemEnvironment{});
    // Without these resets an install known from the environment or the program data folders could
    // be found and hide that the configured folder has none.
    env.env_dir.reset();
    env.appdata.reset();
    env.programdata.reset();
    const platform::MemoryRegistry no_registry;
    std::vector<fs::path> roots;
    for (auto& install : setup::detect_installs(env, system_fs(), no_registry)) {
        // Keeps just the roots that stem from the setting itself.
        if (install.source == setup::CandidateSource::Configured) roots.push_back(std::move(install.root));
    }
    if (!scan_flavor_folders(roots, context.config.flavor_dirs).empty()) return std::nullopt;
    // The folder as it was configured, not a root that detection derived from it, so that a
    // message shows what the user set.
    return dir;
}

std::optional<fs::path> saved_variables_file(const fs::path& account) {
    const fs::path folder = account / "SavedVariables";
    // The order decides, not the write time: the first name is taken even when the second file is
    // newer.
    for (const char* name : {"Brimvale.lua", "ThistlemarCompanion.lua"}) {
        if (system_fs().is_file(folder / name)) return folder / name;
    }
    return std::nullopt;
}

std::vector<fs::path> flavor_saved_variables_files(const setup::FlavorDir& flavor) {
    std::vector<fs::path> out;
    // An account folder without either file adds nothing, and a flavour without "WTF/Account"
    // gives an empty list.
    for (const auto& entry : system_fs().read_dir(flavor.path / "WTF" / "Account")) {
        if (auto file = saved_variables_file(entry)) out.push_back(std::move(*file));
    }
    // Listing order is up to the file system; sorting makes the result the same from call to call.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> list_saved_variables_files(const AppContext& context) {
    std::vector<fs::path> out;
    // Paths are sorted within a flavour only; the flavours keep the order of `installed_flavors`.
    for (const auto& flavor : installed_flavors(context)) {
        auto files = flavor_saved_variables_files(flavor);
        std::move(files.begin(), files.end(), std::back_inserter(out));
    }
    return out;
}

std::optional<fs::path> newest_combat_log(const setup::FlavorDir& flavor) {
    std::optional<fs::path> best;
    std::optional<fs::file_time_type> best_time;
    for (const auto& entry : list_entries(flavor.path / "Logs")) {
        // The name is tested first, so other files in the folder are not examined further.
        if (!is_combat_log_name(base::path_to_utf8(entry.path().filename())) || !is_log_file(entry)) continue;
        // The listing's cached time: no extra call per old log.
        std::error_code ec;
        const auto time = entry.last_write_time(ec);
        // Here a log without a readable time is passed over, unlike in `newest_by_time`, where it
        // can still win when no other path has a time.
        if (ec) continue;
        if (!best_time || time >= *best_time) {
            best = entry.path();
            best_time = time;
        }
    }
    return best;
}

std::optional<fs::path> chat_log_path(const setup::FlavorDir& flavor) {
    fs::path path = flavor.path / "Logs" / "WoWChatLog.txt";
    if (!is_log_file(path)) return std::nullopt;
    return path;
}

std::optional<fs::path> latest_combat_log(const std::vector<setup::FlavorDir>& flavors) {
    std::vector<fs::path> paths;
    for (const auto& flavor : flavors) {
        if (auto p = newest_combat_log(flavor)) paths.push_back(std::move(*p));
    }
    // At most one candidate per flavour arrives here, so few times are read again.
    return newest_by_time(paths);
}

std::optional<fs::path> latest_chat_log(const std::vector<setup::FlavorDir>& flavors) {
    std::vector<fs::path> paths;
    for (const auto& flavor : flavors) {
        if (auto p = chat_log_path(flavor)) paths.push_back(std::move(*p));
    }
    return newest_by_time(paths);
}

std::vector<AddonTarget> collect_addon_targets(std::vector<setup::FlavorDir> flavors) {
    std::vector<AddonTarget> out;
    out.reserve(flavors.size());
    for (auto& flavor : flavors) {
        // The parameter is this function's own copy, so the name can be moved out; the path is a
        // separate member and still whole.
        out.push_back({std::move(flavor.folder), flavor.path / "Interface" / "AddOns"});
    }
    return out;
}

}  // namespace brimvale::companion
