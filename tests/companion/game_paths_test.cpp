/*
 * Tests how game folders, saved-variables files, logs and addon folders are found on disk. The
 * cases build a small game tree in a temporary folder and compare the exact paths returned,
 * including their order. The results of one step are the input of the next: install roots are
 * scanned for flavor folders, and a flavor folder then leads to its files. File ages are set by
 * hand, because the choice of a log rests on its modification time.
 */
#include "companion/game_paths.h"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace brimvale::companion {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The time is set after the temporary stream has closed the file, since writing would move it
// forward again. A greater `age_seconds` means an older file.
void touch(const fs::path& p, int age_seconds = 0) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
}

// Joins folder and flavor into one string, so that a failed comparison shows both at once.
std::vector<std::string> folders(const std::vector<setup::FlavorDir>& flavors) {
    std::vector<std::string> out;
    for (const auto& f : flavors) out.push_back(f.folder + "=" + f.flavor);
    return out;
}

TEST(GamePaths, FlavorFolderRules) {
    TempDir dir;
    const fs::path a = dir.path() / "a";
    const fs::path b = dir.path() / "b";
    // Underscores at both ends need at least one character between them, so `_` and `__` are left
    // out. `Beta` gets in through the list of extra names, which is matched by letter case, so
    // `beta` does not.
    for (const char* name : {"_", "__", "_x_", "_retail_", "_classic_", "Beta", "beta"}) {
        fs::create_directories(a / name / "WTF");
    }
    fs::create_directories(a / "_interface_" / "Interface");
    // The program alone does not make a flavor folder: a `WTF` or `Interface` folder has to be
    // there.
    fs::create_directories(a / "_exe_only_");
    touch(a / "_exe_only_" / "Wow.exe");
    fs::create_directories(b / "_anniversary_" / "Interface");
    // Names are sorted within one root, capitals before the underscore, but the roots keep their
    // given order, so `_anniversary_` comes after `_x_`. The missing root is skipped without an
    // error. A folder of unknown flavor is still listed.
    const auto found = scan_flavor_folders({a, b, dir.path() / "missing"}, {"Beta"});
    EXPECT_EQ(folders(found), (std::vector<std::string>{"Beta=unknown", "_classic_=classic-progression", "_interface_=unknown",
                                                        "_retail_=retail", "_x_=unknown",
                                                        "_anniversary_=classic-progression"}));
}

TEST(GamePaths, SavedVariablesFilesPreferTheCurrentName) {
    TempDir dir;
    const fs::path accounts = dir.path() / "_retail_" / "WTF" / "Account";
    // Account B has both names and yields one file, the current one. Account A has just the older
    // name, which is then used.
    touch(accounts / "B" / "SavedVariables" / "Brimvale.lua");
    touch(accounts / "B" / "SavedVariables" / "ThistlemarCompanion.lua");
    touch(accounts / "A" / "SavedVariables" / "ThistlemarCompanion.lua");
    fs::create_directories(accounts / "C" / "SavedVariables" / "Brimvale.lua");  // a folder, not a file
    touch(accounts / "D" / "SavedVariables" / "brimvale.lua");
    const setup::FlavorDir flavor{"_retail_", dir.path() / "_retail_", "retail"};
    std::vector<fs::path> expected{accounts / "A" / "SavedVariables" / "ThistlemarCompanion.lua",
                                   accounts / "B" / "SavedVariables" / "Brimvale.lua"};
#ifdef _WIN32
    // Names on Windows match in any letter case.
    expected.push_back(accounts / "D" / "SavedVariables" / "Brimvale.lua");
#endif
    EXPECT_EQ(flavor_saved_variables_files(flavor), expected);
}

TEST(GamePaths, NewestLogs) {
    TempDir dir;
    const setup::FlavorDir retail{"_retail_", dir.path() / "_retail_", "retail"};
    const setup::FlavorDir classic{"_classic_", dir.path() / "_classic_", "classic-era"};
    const fs::path logs = retail.path / "Logs";
    // The ages decide: 50 seconds beats 100, so the dated name wins. The two newer files below
    // have names that do not count as combat logs.
    touch(logs / "WoWCombatLog.txt", 100);
    touch(logs / "WoWCombatLog-121624_201500.txt", 50);
#ifndef _WIN32
    // Another file only where names differ by letter case.
    touch(logs / "wowcombatlog.txt", 0);
#endif
    touch(logs / "WoWCombatLog.log", 0);
    EXPECT_EQ(newest_combat_log(retail), logs / "WoWCombatLog-121624_201500.txt");
    // This flavor has no `Logs` folder yet, which gives no log and no error.
    EXPECT_EQ(newest_combat_log(classic), std::nullopt);
    EXPECT_EQ(chat_log_path(retail), std::nullopt);

    // Ten seconds old, so across both flavors it beats the 50-second log of the other one.
    touch(classic.path / "Logs" / "WoWCombatLog.txt", 10);
    EXPECT_EQ(latest_combat_log({retail, classic}), classic.path / "Logs" / "WoWCombatLog.txt");

    touch(retail.path / "Logs" / "WoWChatLog.txt", 5);
    touch(classic.path / "Logs" / "WoWChatLog.txt", 5);
    // The two `touch` calls read the clock separately, so the time is copied to get a real tie. On
    // equal times the later flavor in the list wins, which the swapped call shows.
    fs::last_write_time(classic.path / "Logs" / "WoWChatLog.txt",
                        fs::last_write_time(retail.path / "Logs" / "WoWChatLog.txt"));
    EXPECT_EQ(latest_chat_log({retail, classic}), classic.path / "Logs" / "WoWChatLog.txt");
    EXPECT_EQ(latest_chat_log({classic, retail}), retail.path / "Logs" / "WoWChatLog.txt");
    EXPECT_EQ(latest_chat_log({}), std::nullopt);
}

TEST(GamePaths, ALogIsARegularFile) {
    TempDir dir;
    const setup::FlavorDir retail{"_retail_", dir.path() / "_retail_", "retail"};
    const setup::FlavorDir classic{"_classic_", dir.path() / "_classic_", "classic-era"};
    touch(retail.path / "Logs" / "WoWCombatLog.txt", 100);
    touch(retail.path / "Logs" / "WoWChatLog.txt", 100);
    // Newer than the real logs: a folder, and where the system has them, a pipe.
    fs::create_directories(retail.path / "Logs" / "WoWCombatLog-121624_201500.txt");
    fs::create_directories(classic.path / "Logs" / "WoWChatLog.txt");
    EXPECT_EQ(latest_combat_log({retail}), retail.path / "Logs" / "WoWCombatLog.txt");
    EXPECT_EQ(latest_chat_log({retail, classic}), retail.path / "Logs" / "WoWChatLog.txt");
#ifndef _WIN32
    // The folder has to go first, as `mkfifo` fails on a name that is taken.
    fs::remove(classic.path / "Logs" / "WoWChatLog.txt");
    // Opening a pipe for reading can block until something writes to it, so a pipe must be passed
    // over even when it is the newest entry.
    for (const fs::path& pipe : {retail.path / "Logs" / "WoWCombatLog-121624_211500.txt",
                                 classic.path / "Logs" / "WoWChatLog.txt"}) {
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << pipe;
    }
    EXPECT_EQ(latest_combat_log({retail}), retail.path / "Logs" / "WoWCombatLog.txt");
    EXPECT_EQ(latest_chat_log({retail, classic}), retail.path / "Logs" / "WoWChatLog.txt");
#endif
}

TEST(GamePaths, InstallRootsFromTheConfiguredFolderOnly) {
    TempDir dir;
    fs::create_directories(dir.path() / "World of Warcraft" / "_retail_" / "WTF");
    // The drives of the system, and nothing else from its environment.
    const auto env = setup::WowEnvironment::capture(dir.path() / "World of Warcraft", platform::MemoryEnvironment{});
    const setup::SystemInstallFs fs;
    const platform::MemoryRegistry registry;
    EXPECT_EQ(install_roots(env, fs, registry), (std::vector<fs::path>{dir.path() / "World of Warcraft"}));
    // `env` is not captured again, so the empty result shows that the folder's presence is checked
    // at the call and not remembered.
    fs::remove_all(dir.path() / "World of Warcraft");
    EXPECT_TRUE(install_roots(env, fs, registry).empty());
}

TEST(GamePaths, AddonTargets) {
    // The test does not create this folder: the target is the flavor's path with
    // `Interface/AddOns` added.
    const auto targets = collect_addon_targets({{"_retail_", "/g/_retail_", "retail"}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].name, "_retail_");
    EXPECT_EQ(targets[0].addons_dir, "/g/_retail_/Interface/AddOns");
}

}  // namespace
}  // namespace brimvale::companion
