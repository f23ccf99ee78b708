/*
 * Runs install detection against in-memory files, registry and environment variables, then against
 * real temporary folders where links or a Wine prefix matter. A test fills a WowEnvironment by
 * hand or through capture, passes it to detect_installs with a file system and a registry, and
 * compares root and source pairs, so the order of the results is part of what is checked. The
 * remaining tests take the steps one at a time: going from a typed path up to the game folder,
 * deciding which subfolders are flavours, and pulling paths out of the launcher's two files.
 */
#include "setup/detect.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/links.h"
#include "setup/launcher.h"
#include "../platform/temp_dir.h"

namespace brimvale::setup {
namespace {

using std::filesystem::path;

// The first test plants one install folder under each of these LocalMachine keys, as InstallPath
// in this one and as InstallLocation in the uninstall key.
const char* const k_wow_key = "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";
const char* const k_uninstall_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\World of Warcraft";

// A game folder with a "_retail_" flavour that holds "Interface".
void add_game(MemoryInstallFs& fs, const path& root, const char* flavor = "_retail_") {
    // An Interface folder alone is enough to make the flavour folder count, so the tests need no
    // executable here.
    fs.add_dir(root / flavor / "Interface");
}

// Reduces installs to root and source, so one comparison covers order, source and the absence of
// extras. Flavours are left out and need a check of their own.
std::vector<std::pair<path, CandidateSource>> roots_of(const std::vector<WowInstall>& installs) {
    std::vector<std::pair<path, CandidateSource>> out;
    for (const WowInstall& install : installs) out.emplace_back(install.root, install.source);
    return out;
}

TEST(DetectInstalls, ListsCandidatesInSourceOrderAndDropsDuplicatesAndEmptyFolders) {
    MemoryInstallFs fs;
    platform::MemoryRegistry registry;
    WowEnvironment env;
    // Maps drive letters to folders, so a Windows path from a launcher file or the registry can be
    // looked up: D:\Launcher becomes /d/Launcher.
    env.drives = {{'C', "/c"}, {'D', "/d"}};
    env.explicit_dir = "/games/configured";
    // The trailing slash must be gone from the reported root, which is expected as /c/Env Game.
    env.env_dir = "/c/Env Game/";
    env.appdata = "C:\\users\\p\\AppData\\Roaming";
    env.programdata = "/programdata";
    add_game(fs, "/games/configured");
    add_game(fs, "/c/Env Game");
    // Neither path is a game folder itself; the game is looked for in a World of Warcraft folder
    // below. D:\Launcher leads to one with a flavour, while the one under D:\Empty holds just Data
    // and is dropped.
    fs.add_file("/c/users/p/AppData/Roaming/Battle.net/Battle.net.config",
                R"({"Client":{"Install":{"DefaultInstallPath":"D:\\Launcher"}},"Games":{"x":{"path":"D:\\Empty"}}})");
    add_game(fs, "/d/Launcher/World of Warcraft", "_classic_era_");
    fs.add_dir("/d/Empty/World of Warcraft/Data");
    // The asterisk is printable and touches the path, so the path has to be cut at the drive
    // letter. It also ends in a flavour folder, from which the root is found one level up.
    fs.add_file("/programdata/Battle.net/Agent/product.db",
                std::string("\x08\x01\x12") + "*D:/Product/World of Warcraft/_retail_" + "\x1a\x04");
    add_game(fs, "/d/Product/World of Warcraft");
    // This is the folder env_dir already names, written the Windows way. It must not appear twice,
    // and the earlier source, Env, keeps it.
    ASSERT_TRUE(registry.write_string(RegistryHive::LocalMachine, k_wow_key, "InstallPath", "C:\\Env Game\\"));
    // The stored value has quotes around it, which must come off before the drive letter can be
    // mapped.
    ASSERT_TRUE(registry.write_string(RegistryHive::LocalMachine, k_uninstall_key, "InstallLocation",
                                      "\"C:\\Registry Game\""));
    add_game(fs, "/c/Registry Game", "_anniversary_");
    // No setting, launcher file or registry value names this folder, so it can come from the drive
    // scan alone, which is last in the order.
    add_game(fs, "/d/Games/World of Warcraft");

    const auto installs = detect_installs(env, fs, registry);
    const std::vector<std::pair<path, CandidateSource>> expected{
        {"/games/configured", CandidateSource::Configured},
        {"/c/Env Game", CandidateSource::Env},
        {"/d/Launcher/World of Warcraft", CandidateSource::BattleNet},
        {"/d/Product/World of Warcraft", CandidateSource::BattleNet},
        {"/c/Registry Game", CandidateSource::Registry},
        {"/d/Games/World of Warcraft", CandidateSource::DriveScan},
    };
    EXPECT_EQ(roots_of(installs), expected);
    ASSERT_EQ(installs.size(), expected.size());
    // Index 4 is the registry install. The ASSERT on the size above must come first, or a short
    // list would be read out of bounds.
    EXPECT_EQ(installs[4].flavors,
              (std::vector<FlavorDir>{{"_anniversary_", "/c/Registry Game/_anniversary_", "classic-progression"}}));
}

// A variable set to empty is different from one that is unset. With the first name empty and the
// second "/b", the result is an empty string, not "/b"; nullopt comes back when neither is set.
TEST(DetectInstalls, EnvironmentVariableSetToEmptyHidesTheLegacyOne) {
    struct Case {
        platform::MemoryEnvironment env;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{{"BRIMVALE_WOW_DIR", "/a"}, {"THISTLEMAR_WOW_DIR", "/b"}}, "/a"},
        {{{"BRIMVALE_WOW_DIR", ""}, {"THISTLEMAR_WOW_DIR", "/b"}}, ""},
        {{{"THISTLEMAR_WOW_DIR", "/b"}}, "/b"},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WowEnvironment::capture(std::nullopt, c.env).env_dir, c.expected);
    }
}

TEST(ResolveInstallRoot, FindsTheGameFolderAboveAFlavourFolder) {
    MemoryInstallFs fs;
    add_game(fs, "/g/World of Warcraft");
    fs.add_dir("/g/World of Warcraft/_retail_/Interface/AddOns");
    struct Case {
        const char* text;
        std::optional<path> expected;
    };
    // Outer spaces, quotes and trailing separators are stripped, and backslashes separate folders
    // too. The _classic_/x row resolves although no such folder exists, because the search climbs
    // to a parent that holds a game. It does not go down: /g contains the game folder but gives
    // nothing. Text made of separators alone gives nothing either.
    const Case cases[] = {
        {"/g/World of Warcraft", "/g/World of Warcraft"},
        {"/g/World of Warcraft/_retail_/Interface/AddOns", "/g/World of Warcraft"},
        {"  \"/g/World of Warcraft\\\"  ", "/g/World of Warcraft"},
        {"/g\\World of Warcraft//", "/g/World of Warcraft"},
        {"/g/World of Warcraft/_classic_/x", "/g/World of Warcraft"},
        {"/g", std::nullopt},
        {"///\\\\", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_install_root(fs, c.text), c.expected) << c.text;
    }
}

// Each folder here shows one reason to count or not, and all but the expected four must be left
// out.
TEST(FlavorFolders, QualifyByInterfaceWtfOrGameExecutable) {
    MemoryInstallFs fs;
    fs.add_dir("/g/_retail_/Interface");
    fs.add_dir("/g/_classic_/WTF");
    // Counts through its executable alone, with the extension in upper case.
    fs.add_file("/g/_ptr_/WowT.EXE");
    fs.add_dir("/g/_PTR_/Interface");
    // An .exe that is not the game's does not qualify a folder.
    fs.add_file("/g/_beta_/Launcher.exe");
    fs.add_dir("/g/_xptr_/Data");
    // Interface is present in this folder and the next, so just their names rule them out: one has
    // no underscores, the other has nothing between them.
    fs.add_dir("/g/retail/Interface");
    fs.add_dir("/g/__/Interface");
    fs.add_file("/g/_file_");

    std::vector<std::pair<std::string, std::string>> found;
    for (const FlavorDir& flavor : list_flavors(fs, "/g")) found.emplace_back(flavor.folder, flavor.flavor);
    // The order is by byte value, so _PTR_ comes before _classic_. A folder whose name is not in
    // the flavour table is still listed, as "unknown", and _PTR_ and _ptr_ stay two separate
    // entries.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"_PTR_", "unknown"},
        {"_classic_", "classic-progression"},
        {"_ptr_", "retail"},
        {"_retail_", "retail"},
    };
    EXPECT_EQ(found, expected);
}

TEST(FlavorFolders, FlavourTableIsCaseSensitive) {
    const std::pair<const char*, const char*> cases[] = {
        {"_retail_", "retail"},          {"_xptr_", "retail"},
        {"_beta_", "retail"},            {"_classic_era_", "classic-era"},
        {"_classic_era_ptr_", "classic-era"}, {"_classic_era_beta_", "classic-era"},
        {"_classic_", "classic-progression"}, {"_classic_ptr_", "classic-progression"},
        {"_anniversary_", "classic-progression"}, {"_forever_", "wow-forever"},
        {"_forever_ptr_", "wow-forever"}, {"_forever_beta_", "wow-forever"},
        {"_camelot_", "wow-forever"},    {"_PTR_", "unknown"},
        {"_Retail_", "unknown"},         {"retail", "unknown"},
    };
    for (const auto& [name, flavor] : cases) {
        EXPECT_EQ(flavor_of_folder(name), flavor) << name;
    }
    // The path is built from the flavour folder by name; no file system is passed in to check that
    // it exists.
    EXPECT_EQ(addons_dir("/g/_retail_"), path("/g/_retail_/Interface/AddOns"));
}

TEST(LauncherFiles, BattleNetConfigYieldsMembersNamedPathAndTheirGameFolder) {
    // Keys count when they contain "path" in any letter case, so DefaultInstallPATH and paths both
    // match and Name does not. Within the array the number and the null are skipped. Each string
    // found is followed by itself plus the game folder, since the launcher may store the parent.
    EXPECT_EQ(battle_net_config_paths(
                  R"({"Client":{"Install":{"DefaultInstallPATH":"D:\\Games"}},"Saved":{"paths":["E:\\A",1,null]},)"
                  R"("Name":"F:\\Not"})"),
              (std::vector<std::string>{"D:\\Games", "D:\\Games\\World of Warcraft", "E:\\A",
                                        "E:\\A\\World of Warcraft"}));
    // JSON that is cut off gives an empty list, and so does a valid document that is a bare
    // string, because it has no members.
    EXPECT_TRUE(battle_net_config_paths("{\"path\": ").empty());
    EXPECT_TRUE(battle_net_config_paths("\"InstallPath\"").empty());
}

TEST(LauncherFiles, ProductDbRunsGiveThePathFromTheDriveLetter) {
    // Unprintable bytes split this into runs. In the second run the drive letter nearest the
    // game's name wins, so D:\X is ignored; the third has no letter before its colon and is kept
    // as it stands; F:/Other lacks the game's name and is left out. The pieces are joined at run
    // time because "\x02F" in one literal would be read as a single hex escape, and the explicit
    // lengths keep the NUL in the data.
    const std::string db = std::string("\x12\x20", 2) + "C:/Games/World of Warcraft/_retail_" + std::string(1, '\0') +
                           "junk D:\\X C:/World of Warcraft" + "\x7f" + ":/World of Warcraft" + "\x01" +
                           "E:\\Other\\World of Warcraft" + "\x02" + "F:/Other";
    EXPECT_EQ(product_db_paths(db), (std::vector<std::string>{"C:/Games/World of Warcraft/_retail_",
                                                              "C:/World of Warcraft", ":/World of Warcraft",
                                                              "E:\\Other\\World of Warcraft"}));
}

TEST(DetectInstalls, AGameReachedThroughALinkIsOneInstall) {
    TempDir dir;
    const path drive_c = dir.path() / "drive_c";
    const path game = drive_c / "Games" / "World of Warcraft";
    std::filesystem::create_directories(game / "_retail_" / "WTF");
    // Its presence in the result proves that the drive scan ran, so the missing duplicate of the
    // first game is due to the comparison of folders and not to a scan that found nothing.
    std::filesystem::create_directories(drive_c / "World of Warcraft" / "_classic_" / "WTF");  // a second game
    test::LinkMaker links;
    ASSERT_TRUE(links.folder(game, drive_c / "WoW"));
    WowEnvironment env;
    env.drives = {{'Q', drive_c}};  // a letter that no path here starts with: they are used as written
    env.explicit_dir = drive_c / "WoW" / "_retail_";  // the drive scan finds the same game under its own name

    const auto installs = detect_installs(env, SystemInstallFs{}, platform::MemoryRegistry{});
    // The first name found is the one kept: the root stays drive_c/WoW as configured and is not
    // replaced by the link's target.
    EXPECT_EQ(roots_of(installs), (std::vector<std::pair<path, CandidateSource>>{
                                      {drive_c / "WoW", CandidateSource::Configured},
                                      {drive_c / "World of Warcraft", CandidateSource::DriveScan},
                                  }));
}

#ifndef _WIN32
// A Wine prefix as a player has it: the drive links, the registry file, the launcher's config.
TEST(DetectInstallsOnLinux, FindsGamesThroughAWinePrefix) {
    TempDir dir;
    const path prefix = dir.path() / ".wine";
    const path drive_c = prefix / "drive_c";
    std::filesystem::create_directories(prefix / "dosdevices");
    // The target is relative to dosdevices, so it leads to drive_c in the prefix.
    std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    std::filesystem::create_directories(drive_c / "Program Files (x86)" / "World of Warcraft" / "_retail_" / "WTF");
    std::filesystem::create_directories(drive_c / "Launcher Game" / "_classic_" / "Interface");
    const path roaming = drive_c / "users" / "player" / "AppData" / "Roaming";
    std::filesystem::create_directories(roaming / "Battle.net");
    std::ofstream(roaming / "Battle.net" / "Battle.net.config") << R"({"Client":{"InstallPath":"C:\\Launcher Game"}})";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // detection reads it. Four backslashes in the source are two in the file, which the registry
    // format reads as one.
    std::ofstream(prefix / "system.reg")
        << "WINE REGISTRY Version 2\n\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n"
           "\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\World of Warcraft\\\\\"\n";
    // HOME leads to the .wine prefix and USER to the users/player folder inside it, so both must
    // match the folders made above.
    const platform::MemoryEnvironment vars{{"HOME", dir.path().string()}, {"USER", "player"}};

    const auto env = WowEnvironment::capture(std::nullopt, vars);
    const auto installs = detect_installs(env, SystemInstallFs{}, *platform::open_system_registry(vars));
    // The drive is reached through the c: link, while the roots are reported with links resolved,
    // so the expected paths start from the canonical folder.
    const path c = std::filesystem::canonical(drive_c);
    EXPECT_EQ(roots_of(installs), (std::vector<std::pair<path, CandidateSource>>{
                                      {c / "Launcher Game", CandidateSource::BattleNet},
                                      {c / "Program Files (x86)" / "World of Warcraft", CandidateSource::Registry},
                                  }));
}

// With a HOME that has no Wine prefix, no drives or launcher folders may be filled in. Otherwise
// the result would depend on what is installed on the machine running the tests.
TEST(DetectInstallsOnLinux, FindsNothingOfTheMachineItRunsOn) {
    TempDir home;
    const platform::MemoryEnvironment vars{{"HOME", home.path().string()}, {"USER", "player"}};
    const auto env = WowEnvironment::capture(std::nullopt, vars);
    EXPECT_TRUE(env.drives.empty());
    EXPECT_EQ(env.appdata, std::nullopt);
    EXPECT_EQ(env.programdata, std::nullopt);
    EXPECT_TRUE(detect_installs(env, SystemInstallFs{}, *platform::open_system_registry(vars)).empty());
}
#endif

}  // namespace
}  // namespace brimvale::setup
