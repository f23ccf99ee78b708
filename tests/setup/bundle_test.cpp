/*
 * Exercises the installation of the bundled addon into a game folder, from rewriting its toc files
 * to swapping the finished folder into place. install_files turns the bundled files into the ones
 * to write; install_addon writes them to Brimvale.installing, moves the old folder aside, renames
 * the new one in and deletes the old. Most tests build a small game folder in a temporary
 * directory, install, and compare whole file trees. The harder ones put links, undeletable files
 * or a cut-short swap in the way, and check that neither the player's files nor a working addon
 * are lost.
 */
#include "setup/bundle.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/bounded_call.h"
#include "common/links.h"
#include "common/stuck_file.h"
#include "common/swap_fault.h"
#include "common/system_text.h"

#include "../platform/temp_dir.h"
#include "platform/folder_swap.h"
#include "platform/links.h"
#include "setup/detect.h"
#include "test_paths.h"

namespace brimvale::setup {
namespace {

using std::filesystem::path;

// Binary mode keeps CR LF as it is on Windows; text mode would hide the line-end differences that
// these tests look for.
std::string read_bytes(const path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Missing parent folders are created first. The stream is a temporary, so it is flushed and closed
// at the end of its statement and the next read sees the whole contents.
void write_bytes(const path& file, std::string_view contents) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

// Every file below `dir`, by name relative to it, with its bytes.
std::map<std::string, std::string> tree(const path& dir) {
    // Folders themselves leave no trace here, so an empty one goes unnoticed. The iterator does
    // not descend into linked folders by default, and names use forward slashes so that the
    // expected maps hold on each platform.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files[entry.path().lexically_relative(dir).generic_string()] = read_bytes(entry.path());
    }
    return files;
}

// The first toc has CR LF line ends and the old wording in its notes; the second carries the
// legacy name, bare line feeds and no final line end. Between them they reach the renaming and
// each of the text changes.
const AddonFile k_fixture[] = {
    {"Core.lua", "local _, ns = ...\r\nns.VERSION = \"0.4.0\"\r\n"},
    {"AppMarker.lua", "-- default marker\r\nlocal _, ns = ...\r\n"},
    {"Brimvale.toc", "## Interface: 11509\r\n## Title: Old Name\r\n## Notes: For the Thistlemar companion app.\r\n"
                     "## Version: 0.4.0\r\n\r\nCore.lua\r\nAppMarker.lua\r\n"},
    {"ThistlemarCompanion_Vanilla.toc", "## Title: X\n## Version: 0.4.0"},
};

// The Lua files keep their bytes, CR LF included. Only the toc files are rewritten, and
// ThistlemarCompanion_Vanilla.toc also changes its name to Brimvale_Vanilla.toc.
std::map<std::string, std::string> expected_fixture_tree() {
    return {
        {"Core.lua", "local _, ns = ...\r\nns.VERSION = \"0.4.0\"\r\n"},
        {"AppMarker.lua", "-- default marker\r\nlocal _, ns = ...\r\n"},
        {"Brimvale.toc", "## Interface: 11509\n## Title: Brimvale\n## Notes: For the Brimvale Companion app.\n"
                         "## Version: 0.4.0\n\nCore.lua\nAppMarker.lua\n"},
        {"Brimvale_Vanilla.toc", "## Title: Brimvale\n## Version: 0.4.0\n"},
    };
}

TEST(Toc, RebrandWritesLineFeedsAndTheTitle) {
    // The old app name is replaced at each occurrence, not just the first. A last line without a
    // line end gets one, so empty text becomes a single line feed. A carriage return in the middle
    // of a line is not a line end and stays, and "## Titl" is too short to count as a title.
    const std::pair<const char*, const char*> cases[] = {
        {"## Title: Old\r\n## Notes: the Thistlemar companion app, Thistlemar companion app\r\n",
         "## Title: Brimvale\n## Notes: the Brimvale Companion app, Brimvale Companion app\n"},
        {"## Title:\nlast line", "## Title: Brimvale\nlast line\n"},
        {"## Titl\n\n\nx\r\n", "## Titl\n\n\nx\n"},
        {"a\rb\r\n", "a\rb\n"},
        {"", "\n"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(rebrand_toc(text), expected) << text;
    }
}

TEST(Toc, VersionLineIsTrimmed) {
    // The first version line wins, so the later 9 is ignored. A line with the colon but no value
    // gives an empty string, which differs from nullopt, the answer when no line has the colon.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"## Title: x\r\n## Version:   0.4.0 \r\n## Version: 9", "0.4.0"},
        {"## Version:", ""},
        {"## Version", std::nullopt},
        {"## Interface: 1\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(toc_version(text), expected) << text;
    }
}

TEST(AddonInstall, WritesTheFilesMovesTheLegacyAddonAndCopiesSavedVariables) {
    TempDir dir;
    const path flavor = dir.path() / "_retail_";
    const path addons = flavor / "Interface" / "AddOns";
    write_bytes(addons / "ThistlemarCompanion" / "ThistlemarCompanion.toc", "## Version: 0.3.1\r\n");
    // A leftover from an earlier move already occupies the name that the legacy folder is to take.
    // The move must replace it as a whole, so stale.lua has to be gone afterwards.
    write_bytes(addons / "ThistlemarCompanion.replaced-by-Brimvale" / "stale.lua", "old");
    const path account = flavor / "WTF" / "Account";
    // The three accounts cover the choices for saved variables: A has only the legacy file and
    // gets a copy, B already has a current file that must not be overwritten, and C has neither
    // and gets nothing.
    write_bytes(account / "A" / "SavedVariables" / "ThistlemarCompanion.lua", "legacy A");
    write_bytes(account / "B" / "SavedVariables" / "ThistlemarCompanion.lua", "legacy B");
    write_bytes(account / "B" / "SavedVariables" / "Brimvale.lua", "current B");
    std::filesystem::create_directories(account / "C" / "SavedVariables");
    const auto files = install_files(k_fixture);

    auto report = install_addon(flavor, std::nullopt, files);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->addon_dir, addons / "Brimvale");
    // No Brimvale folder exists yet, so the previous version comes from the legacy addon's toc.
    EXPECT_EQ(report->previous, "0.3.1");
    EXPECT_TRUE(report->legacy_moved);
    EXPECT_EQ(report->migrated, std::vector<path>{account / "A" / "SavedVariables" / "Brimvale.lua"});
    EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
    EXPECT_FALSE(std::filesystem::exists(addons / "Brimvale.installing"));
    EXPECT_FALSE(std::filesystem::exists(addons / "ThistlemarCompanion"));
    EXPECT_EQ(tree(addons / "ThistlemarCompanion.replaced-by-Brimvale"),
              (std::map<std::string, std::string>{{"ThistlemarCompanion.toc", "## Version: 0.3.1\r\n"}}));
    EXPECT_EQ(read_bytes(account / "A" / "SavedVariables" / "Brimvale.lua"), "legacy A");
    EXPECT_EQ(read_bytes(account / "B" / "SavedVariables" / "Brimvale.lua"), "current B");
    EXPECT_FALSE(std::filesystem::exists(account / "C" / "SavedVariables" / "Brimvale.lua"));
    EXPECT_EQ(installed_addon(addons), (InstalledAddon{"Brimvale", "0.4.0"}));

    // The second install meets the results of the first: the previous version is now Brimvale's
    // own, the legacy folder is already gone, and account A has a current file, so nothing is
    // copied again. A marker replaces the contents of AppMarker.lua and leaves the other files as
    // they were.
    const AppMarker marker{"0.4.0", "Ann", 1765900000};
    auto again = install_addon(flavor, marker, files);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->previous, "0.4.0");
    EXPECT_FALSE(again->legacy_moved);
    EXPECT_TRUE(again->migrated.empty());
    auto expected = expected_fixture_tree();
    expected["AppMarker.lua"] = app_marker_text(marker);
    EXPECT_EQ(tree(addons / "Brimvale"), expected);
    // The two entries are the addon and the legacy folder that was moved aside; a staging folder
    // or an old copy left behind would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(addons), std::filesystem::directory_iterator()), 2);
}

TEST(AddonInstall, FailureMidwayLeavesThePreviousAddonInPlace) {
    TempDir dir;
    const path flavor = dir.path() / "_retail_";
    const path addons = addons_dir(flavor);
    ASSERT_TRUE(install_addon(flavor, std::nullopt, install_files(k_fixture)));
    const auto before = tree(addons / "Brimvale");

    // A file stands where the next file needs a folder.
    const InstallFile blocked[] = {{"Core.lua", "new"}, {"Core.lua/Extra.lua", "x"}};
    auto report = install_addon(flavor, std::nullopt, blocked);
    ASSERT_FALSE(report.has_value());
    // The path in the error lies in the staging folder, which shows that files are written there
    // before the live addon is touched. That order is what keeps the old tree intact when a write
    // fails halfway.
    EXPECT_EQ(report.error(), "write " + (addons / "Brimvale.installing" / "Core.lua" / "Extra.lua").string() +
                                  ": " + test::file_in_the_way_text());
    EXPECT_EQ(tree(addons / "Brimvale"), before);

    // Here the failure comes even earlier: Interface is a file, so the AddOns folder below it
    // can't be created.
    const path plain = dir.path() / "_classic_";
    write_bytes(plain / "Interface", "not a folder");
    EXPECT_EQ(install_addon(plain, std::nullopt, blocked).error(),
              "create " + (plain / "Interface" / "AddOns").string() + ": Not a directory");
}

TEST(AddonInstall, FailedRenamePutsTheOldFolderBack) {
    TempDir dir;
    write_bytes(dir.path() / "Brimvale" / "Core.lua", "old");
    // Brimvale.old is taken by a folder of the player's, so the swap must move the current addon
    // to another name and leave this one alone.
    write_bytes(dir.path() / "Brimvale.old" / "Notes.txt", "the player's");
    const path staging = dir.path() / "Brimvale.installing";  // missing, so its rename fails
    auto replaced = platform::replace_folder(staging, dir.path() / "Brimvale");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error(), "rename " + staging.string() + ": " + test::missing_file_text());
    // The current folder had already moved aside when the rename of the staging folder failed, so
    // it must have been renamed back. The check after this one makes sure that the other aside
    // name, Brimvale.old2, is free again.
    EXPECT_EQ(tree(dir.path()), (std::map<std::string, std::string>{{"Brimvale/Core.lua", "old"},
                                                                    {"Brimvale.old/Notes.txt", "the player's"}}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Brimvale.old2"));

    // With a staging folder present the same call succeeds, and the player's folder survives that
    // as well.
    write_bytes(staging / "Core.lua", "new");
    ASSERT_TRUE(platform::replace_folder(staging, dir.path() / "Brimvale"));
    EXPECT_EQ(tree(dir.path()), (std::map<std::string, std::string>{{"Brimvale/Core.lua", "new"},
                                                                    {"Brimvale.old/Notes.txt", "the player's"}}));
}

TEST(AddonInstall, KeepsEveryFolderThePlayerNamed) {
    TempDir dir;
    const path flavor = dir.path() / "_retail_";
    const path addons = addons_dir(flavor);
    const auto files = install_files(k_fixture);
    ASSERT_TRUE(install_addon(flavor, std::nullopt, files));
    // Both folders carry names that the swap might use for the old addon, and Brimvale.old3 is
    // taken by a plain file. The swap has to find a free name beyond these and must not mistake
    // any of them for its own leftover, not even the one that holds a copy of the addon.
    const std::map<std::string, std::string> players = {{"Brimvale.old/Notes.txt", "kept"},
                                                        {"Brimvale.old2/Brimvale/Core.lua", "a copy of mine"}};
    for (const auto& [name, contents] : players) write_bytes(addons / name, contents);
    write_bytes(addons / "Brimvale.old3", "a file");

    ASSERT_TRUE(install_addon(flavor, std::nullopt, files));
    EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
    auto kept = tree(addons);
    // The slash in the prefix matters: it drops the installed addon's files but keeps those under
    // Brimvale.old and Brimvale.old2.
    std::erase_if(kept, [](const auto& file) { return file.first.starts_with("Brimvale/"); });
    auto expected = players;
    expected["Brimvale.old3"] = "a file";
    EXPECT_EQ(kept, expected);
}

// An addon author's working folder outside the game, which the AddOns folder links to.
struct AuthorsFolder {
    // Both members are initialised before the constructor's body runs, so the loop can use
    // authored although it is declared after the constructor.
    explicit AuthorsFolder(const path& at) : folder(at / "work" / "Brimvale") {
        for (const auto& [name, contents] : authored) write_bytes(folder / name, contents);
    }
    // If the folder has vanished this gives an empty map, so a test fails on a clear comparison
    // instead of on an exception from the directory iterator.
    [[nodiscard]] std::map<std::string, std::string> files() const {
        return std::filesystem::exists(folder) ? tree(folder) : std::map<std::string, std::string>{};
    }
    path folder;
    const std::map<std::string, std::string> authored = {{"Brimvale.toc", "## Version: 0.5.0-dev\n"},
                                                         {"Media/icon.tga", "pixels"}};
};

// What the installer says of a link that it can give up only together with what it leads to.
constexpr const char* k_link_refusal =
    " is a link to another folder, which Brimvale leaves as it is. To install the addon here, delete the link (the "
    "folder it leads to stays) and install again";

// Installs over an addon folder that `make` turns into a link to the author's folder.
void install_over_a_link(bool (test::LinkMaker::*make)(const path&, const path&)) {
    // The kind of link comes in as a pointer to a member of LinkMaker, so symbolic links and
    // junctions pass through the same checks.
    TempDir dir;
    test::LinkMaker links;
    const AuthorsFolder author(dir.path());
    const path flavor = dir.path() / "_retail_";
    const path addons = addons_dir(flavor);
    std::filesystem::create_directories(addons);
    ASSERT_TRUE((links.*make)(author.folder, addons / "Brimvale"));

    const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
    // This must hold whether the install succeeds or refuses, so it is checked before the two
    // outcomes part.
    EXPECT_EQ(author.files(), author.authored);
    if (test::under_wine()) {
        // Wine opens a link as what it leads to, so the link cannot be given up.
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error(), (addons / "Brimvale").string() + k_link_refusal +
                                      "; to keep your own copy, update it in that folder.");
        EXPECT_TRUE(platform::is_link(addons / "Brimvale"));
        // The link is the sole entry, so the refusal left no staging folder behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(addons), std::filesystem::directory_iterator()), 1);
        return;
    }
    ASSERT_TRUE(report.has_value()) << report.error();
    // The version is read through the link, from the author's toc, before the link is given up.
    EXPECT_EQ(report->previous, "0.5.0-dev");
    // The kind of the path itself must be a folder. Comparing trees alone would not do, since
    // files written through a surviving link would look the same from here.
    EXPECT_EQ(platform::path_kind(addons / "Brimvale"), platform::PathKind::Directory);
    EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(addons), std::filesystem::directory_iterator()), 1);
}

TEST(AddonInstall, AnAddonFolderThatIsALinkKeepsWhatItLeadsTo) { install_over_a_link(&test::LinkMaker::folder); }

#ifdef _WIN32
// Junctions are Windows' own. Wine 8 cannot make one: there the installer's test for a link is
// given a junction's attributes and tag.
TEST(AddonInstall, AnAddonFolderThatIsAJunctionKeepsWhatItLeadsTo) {
    // A trial junction in a folder of its own tells whether this system can make one before the
    // full install depends on it. Failing to make one is accepted only under Wine.
    TempDir probe;
    test::LinkMaker links;
    std::filesystem::create_directories(probe.path() / "target");
    if (!links.junction(probe.path() / "target", probe.path() / "junction")) {
        ASSERT_TRUE(test::under_wine()) << "this system made no junction";
        EXPECT_EQ(platform::path_kind_of(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT,
                                         IO_REPARSE_TAG_MOUNT_POINT),
                  platform::PathKind::Link);
        return;
    }
    install_over_a_link(&test::LinkMaker::junction);
}
#endif

TEST(AddonInstall, ALinkInsideTheOldAddonFolderIsNotDeletedThrough) {
    TempDir dir;
    test::LinkMaker links;
    const AuthorsFolder author(dir.path());
    const path flavor = dir.path() / "_retail_";
    const path addons = addons_dir(flavor);
    write_bytes(addons / "Brimvale" / "Brimvale.toc", "## Version: 0.4.0\n");
    // The old folder is deleted after the swap, and a deletion that followed this link would empty
    // the author's Media folder. Removing the link as a mere name leaves that folder whole.
    ASSERT_TRUE(links.folder(author.folder / "Media", addons / "Brimvale" / "Media"));
    const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(author.files(), author.authored);
    EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
}

// Installs the fixture and adds a file that the next install drops; gives the addon folder's files.
std::map<std::string, std::string> install_an_older_addon(const path& flavor) {
    const path addon = addons_dir(flavor) / "Brimvale";
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns a map.
    EXPECT_TRUE(install_addon(flavor, std::nullopt, install_files(k_fixture)));
    write_bytes(addon / "Old.lua", "old");
    return tree(addon);
}

// A folder that an earlier install left under the staging name, or the player's folder under
// the name the old addon moves aside to, that links to the author's folder: nothing is written
// through it.
TEST(AddonInstall, AStaleFolderThatIsALinkIsNotWrittenThrough) {
    for (const std::string name : {"Brimvale.installing", "Brimvale.old"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        test::LinkMaker links;
        const AuthorsFolder author(dir.path());
        const path flavor = dir.path() / "_retail_";
        const path addons = addons_dir(flavor);
        const auto before = install_an_older_addon(flavor);
        // The link is made after the first install, which would otherwise have met it already, and
        // it sits beside a complete older addon that a refusal must leave untouched.
        ASSERT_TRUE(links.folder(author.folder, addons / name));

        const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
        EXPECT_EQ(author.files(), author.authored);
        if (test::under_wine() && name == "Brimvale.installing") {
            // Wine opens a link as what it leads to, so the link cannot be given up.
            ASSERT_FALSE(report.has_value());
            EXPECT_EQ(report.error(), (addons / name).string() + k_link_refusal + ".");
            // The refusal comes before the swap starts, so the older addon, Old.lua included, is
            // still in place.
            EXPECT_EQ(tree(addons / "Brimvale"), before);
            EXPECT_TRUE(platform::is_link(addons / name));
            continue;
        }
        ASSERT_TRUE(report.has_value()) << report.error();
        EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
        // The two names are treated differently: a link under the staging name is removed to make
        // room, while one under Brimvale.old belongs to the player and stays a link.
        EXPECT_EQ(platform::is_link(addons / name), name == "Brimvale.old");
    }
}

// A link whose folder was moved or deleted, as the addon folder or a stale staging folder: Wine
// shows it nowhere, not even in its folder's listing, so it must not be taken for nothing.
TEST(AddonInstall, ALinkThatLeadsNowhereIsRemovedAsANameOrRefused) {
    for (const std::string name : {"Brimvale", "Brimvale.installing"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        test::LinkMaker links;
        const path flavor = dir.path() / "_retail_";
        const path addons = addons_dir(flavor);
        // For the staging name an installed addon must exist, so that a refusal can be seen to
        // keep it. For Brimvale itself the name has to stay free for the link.
        if (name != "Brimvale") install_an_older_addon(flavor);
        std::filesystem::create_directories(addons);
        std::filesystem::create_directories(dir.path() / "moved");
        // The link is made while its target exists, and the target is removed afterwards; that
        // leaves a link whose name is taken but which leads nowhere.
        ASSERT_TRUE(links.folder(dir.path() / "moved", addons / name));
        std::filesystem::remove(dir.path() / "moved");

        const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
        // The names are gathered before the branch because both outcomes check them, against
        // different expectations.
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(addons)) {
            left.insert(entry.path().filename().string());
        }
        if (test::under_wine()) {
            ASSERT_FALSE(report.has_value());
            // Only the refusal for the addon folder itself offers the advice about keeping one's
            // own copy; for the staging folder the sentence ends earlier.
            const std::string advice = name == "Brimvale" ? "; to keep your own copy, update it in that folder" : "";
            EXPECT_EQ(report.error(), (addons / name).string() + k_link_refusal + advice + ".");
            EXPECT_TRUE(platform::is_link(addons / name));
            // Wine lists no link that leads nowhere.
            EXPECT_EQ(left, name == "Brimvale" ? std::set<std::string>{} : std::set<std::string>{"Brimvale"});
            continue;
        }
        ASSERT_TRUE(report.has_value()) << report.error();
        EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
        EXPECT_EQ(left, std::set<std::string>{"Brimvale"});
    }
}

// The legacy addon folder as a link to an author's folder: moved aside as a name, or left where
// it is where this system could move only what it leads to.
TEST(AddonInstall, ALegacyAddonFolderThatIsALinkMovesAsANameOrStays) {
    TempDir dir;
    test::LinkMaker links;
    const path work = dir.path() / "work" / "ThistlemarCompanion";
    const std::map<std::string, std::string> authored = {{"ThistlemarCompanion.toc", "## Version: 0.3.9-dev\n"},
                                                         {"Core.lua", "the author's core"}};
    for (const auto& [name, contents] : authored) write_bytes(work / name, contents);
    const path flavor = dir.path() / "_retail_";
    const path addons = addons_dir(flavor);
    std::filesystem::create_directories(addons);
    ASSERT_TRUE(links.folder(work, addons / "ThistlemarCompanion"));

    const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
    ASSERT_TRUE(report.has_value()) << report.error();
    // This has to be an ASSERT and has to come first, because tree throws when its folder does not
    // exist.
    ASSERT_TRUE(std::filesystem::is_directory(work)) << "the author's folder was moved";
    EXPECT_EQ(tree(work), authored);
    EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
    const path aside = addons / "ThistlemarCompanion.replaced-by-Brimvale";
    // Unlike a link in place of Brimvale, a legacy link that can't be moved does not stop the
    // install. It is left where it is and reported through legacy_moved.
    if (test::under_wine()) {
        EXPECT_FALSE(report->legacy_moved);
        EXPECT_TRUE(platform::is_link(addons / "ThistlemarCompanion"));
        EXPECT_EQ(platform::path_kind(aside), platform::PathKind::None);
    } else {
        EXPECT_TRUE(report->legacy_moved);
        EXPECT_EQ(platform::path_kind(addons / "ThistlemarCompanion"), platform::PathKind::None);
        // The aside name must itself be a link. Reading the tree through it still gives the
        // author's files, which shows that the link leads to the same place after the move.
        EXPECT_TRUE(platform::is_link(aside));
        EXPECT_EQ(tree(aside), authored);
    }
}

TEST(AddonInstall, AStagingFolderThatCannotBeRemovedStopsTheInstall) {
    test::StuckFileArea area(BRIMVALE_SCRATCH_DIR);
    // Where no file can be made undeletable the test has nothing to check, so it is skipped with
    // the reason instead of passing silently.
    if (area.path().empty()) GTEST_SKIP() << "no file can be made undeletable here: " << area.refusal();
    const path flavor = area.path() / "_retail_";
    const path addons = addons_dir(flavor);
    const auto before = install_an_older_addon(flavor);
    const path staging = addons / "Brimvale.installing";
    write_bytes(staging / "Stale.lua", "from a failed install");
    // The guard is declared after the area, so it is destroyed first, while the folder that holds
    // its file is still there.
    const test::StuckFile stuck(staging / "Stale.lua");
    ASSERT_EQ(stuck.failure(), "");

    const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
    ASSERT_FALSE(report.has_value());
    // Installing on top of the stale folder would mix Stale.lua into the new addon, so the failed
    // removal must end the install before anything is written.
    EXPECT_EQ(report.error(), "remove " + staging.string() + ": " + test::stuck_file_text());
    EXPECT_EQ(tree(addons / "Brimvale"), before);
    EXPECT_EQ(tree(staging), (std::map<std::string, std::string>{{"Stale.lua", "from a failed install"}}));
}

// The names in a folder, sorted.
std::set<std::string> names_in(const path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// An install whose swap fails or stops (killed) at each of its steps in turn: the failed install
// leaves an addon folder, old or new, and no staging folder; the next install puts the old
// folder back first where it was only aside, then installs and deletes what was left.
TEST(AddonInstall, AnInstallCutShortAtAnyStepOfItsSwapIsMadeGoodByTheNext) {
    // The older addon differs from the fixture in its version and by Old.lua, so both the tree and
    // the reported version tell which of the two is in place.
    const AddonFile older[] = {{"Brimvale.toc", "## Version: 0.3.0\n"}, {"Old.lua", "old"}};
    int cut_short = 0;
    // The two modes leave different states behind. With Fail the install carries on and can tidy
    // up, so its result is checked; with Stop only the next install is checked.
    for (const auto mode : {test::SwapFault::Mode::Fail, test::SwapFault::Mode::Stop}) {
        // The loop has no upper bound of its own: it moves the fault one step further each time,
        // in a fresh folder, until an install finishes without reaching the faulty step.
        for (int at = 1;; ++at) {
            TempDir dir;
            const path flavor = dir.path() / "_retail_";
            const path addons = addons_dir(flavor);
            ASSERT_TRUE(install_addon(flavor, std::nullopt, install_files(older)));
            const auto old_tree = tree(addons / "Brimvale");
            // The step is the name of the one at which the fault struck, and the second value is
            // an optional around the install's own result. Hence the two checks with has_value
            // below.
            const auto [step, first] =
                test::cut_short(at, mode, [&] { return install_addon(flavor, std::nullopt, install_files(k_fixture)); });
            if (step.empty()) break;  // every step has had its turn
            ++cut_short;
            SCOPED_TRACE((mode == test::SwapFault::Mode::Fail ? "failing from " : "stopped at ") + step);
            // Both steps come after the new folder was renamed in, so a cut there leaves version
            // 0.4.0 in place. A cut at an earlier step leaves 0.3.0, in place or aside.
            const bool new_in_place = step == "untag" || step == "remove";
            if (mode == test::SwapFault::Mode::Fail) {
                const std::string failure = ": " + test::SwapFault::error().message();
                const std::map<std::string, std::string> errors = {
                    {"create", "create " + (addons / "Brimvale.old").string() + failure},
                    {"tag", "create " + (addons / "Brimvale.old" / ".swap-pending").string() + failure},
                    {"move aside", "rename " + (addons / "Brimvale").string() + failure},
                    {"move in", "rename " + (addons / "Brimvale.installing").string() + failure}};
                ASSERT_TRUE(first.has_value());
                // The steps "untag" and "remove" are absent from the map, so no error is expected
                // for them: the new addon is already in place, and trouble while clearing up must
                // not turn the install into a failure.
                EXPECT_EQ(first->has_value() ? "" : first->error(), errors.contains(step) ? errors.at(step) : "");
                // Both last renames failed: the old folder waits aside, and only there.
                const bool aside = step == "move in";
                // Failing means that all steps from this one on fail. At "move in" the rename that
                // would put the old folder back fails too, so Brimvale.old is all that remains; in
                // the other cases only Brimvale does.
                EXPECT_EQ(names_in(addons), std::set<std::string>{aside ? "Brimvale.old" : "Brimvale"});
                if (!aside) {
                    EXPECT_EQ(tree(addons / "Brimvale"), new_in_place ? expected_fixture_tree() : old_tree);
                }
            }

            const auto next = install_addon(flavor, std::nullopt, install_files(k_fixture));
            ASSERT_TRUE(next.has_value()) << next.error();
            // After a cut at "move in" the old addon sits only in Brimvale.old. That 0.3.0 is
            // still reported shows that it was put back before its version was read.
            EXPECT_EQ(next->previous, new_in_place ? "0.4.0" : "0.3.0");
            EXPECT_EQ(next->leftovers, std::vector<std::string>{});
            EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
            EXPECT_EQ(names_in(addons), std::set<std::string>{"Brimvale"});
        }
    }
    // Two modes times the six steps create, tag, move aside, move in, untag and remove. Without
    // this count, a loop that broke off at its first turn would pass without having checked
    // anything.
    EXPECT_EQ(cut_short, 2 * 6);
}

// The old addon folder with a file that cannot be deleted (the game or a scanner holding it):
// the install names what it leaves, and a later install deletes it once it can.
TEST(AddonInstall, AReplacedFolderThatCannotBeDeletedIsNamedAndGoesOnceItCan) {
    test::StuckFileArea area(BRIMVALE_SCRATCH_DIR);
    if (area.path().empty()) GTEST_SKIP() << "no file can be made undeletable here: " << area.refusal();
    const path flavor = area.path() / "_retail_";
    const path addons = addons_dir(flavor);
    install_an_older_addon(flavor);
    {
        // The inner scope decides how long the file is held: the guard goes at the closing brace,
        // before the last install of the test.
        const test::StuckFile stuck(addons / "Brimvale" / "Old.lua");
        ASSERT_EQ(stuck.failure(), "");
        // The second round meets the folder that the first one left. It must try that folder again
        // and name it again, without leaving a second old folder beside it, so the listing is the
        // same both times.
        for (const bool first : {true, false}) {
            SCOPED_TRACE(first ? "the install that leaves it" : "an install while it is still held");
            const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
            ASSERT_TRUE(report.has_value()) << report.error();
            EXPECT_EQ(report->leftovers,
                      std::vector<std::string>{(addons / "Brimvale.old").string() + ": " + test::stuck_file_text()});
            EXPECT_EQ(tree(addons / "Brimvale"), expected_fixture_tree());
            EXPECT_EQ(names_in(addons), (std::set<std::string>{"Brimvale", "Brimvale.old"}));
        }
    }
    // The file is free now, and this install clears away the folder that the earlier ones had to
    // leave.
    const auto report = install_addon(flavor, std::nullopt, install_files(k_fixture));
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->leftovers, std::vector<std::string>{});
    EXPECT_EQ(names_in(addons), std::set<std::string>{"Brimvale"});
}

TEST(InstalledAddon, NeedsAReadableTocWithAVersionLine) {
    TempDir dir;
    const path addons = dir.path();
    EXPECT_EQ(installed_addon(addons), std::nullopt);
    write_bytes(addons / "ThistlemarCompanion" / "ThistlemarCompanion.toc", "## Version: 0.2.0\n");
    // This toc is readable but has no version line, so the search goes on to the legacy addon.
    write_bytes(addons / "Brimvale" / "Brimvale.toc", "## Title: Brimvale\n");
    EXPECT_EQ(installed_addon(addons), (InstalledAddon{"ThistlemarCompanion", "0.2.0"}));
    // The byte 0xFF can't occur in UTF-8, so this toc counts as unreadable although its version
    // line is otherwise intact. Brimvale's toc still has no version, which leaves no addon to
    // report.
    write_bytes(addons / "ThistlemarCompanion" / "ThistlemarCompanion.toc", "## Version: 0.2.0\xFF\n");
    EXPECT_EQ(installed_addon(addons), std::nullopt);
}

#ifndef _WIN32
TEST(InstalledAddon, ATocThatIsNoRegularFileOrIsOverlongIsUnreadable) {
    struct Case {
        const char* name;
        // Each case makes its own toc at the given path. An ASSERT inside such a function leaves
        // only that function, not the test.
        void (*make)(const path& toc);
        std::optional<InstalledAddon> expected;
    };
    // The version line of the overlong toc comes first, yet the file of 18 + 65536 = 65554 bytes
    // is refused as a whole instead of being read in part. Each refused toc makes the answer fall
    // back to the legacy addon.
    const Case cases[] = {
        {"link to a toc",
         [](const path& toc) {
             write_bytes(toc.parent_path() / "real.toc", "## Version: 0.4.0\n");
             // The target is relative, so it resolves against the folder that holds the link and
             // not the current one.
             std::filesystem::create_symlink("real.toc", toc);
         },
         InstalledAddon{"Brimvale", "0.4.0"}},
        {"64 KiB and more", [](const path& toc) { write_bytes(toc, "## Version: 0.4.0\n" + std::string(65536, '#')); },
         InstalledAddon{"ThistlemarCompanion", "0.2.0"}},
        {"link to /dev/zero", [](const path& toc) { std::filesystem::create_symlink("/dev/zero", toc); },
         InstalledAddon{"ThistlemarCompanion", "0.2.0"}},
        {"pipe", [](const path& toc) { ASSERT_EQ(::mkfifo(toc.c_str(), 0600), 0); },
         InstalledAddon{"ThistlemarCompanion", "0.2.0"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const path addons = dir.path();
        write_bytes(addons / "ThistlemarCompanion" / "ThistlemarCompanion.toc", "## Version: 0.2.0\n");
        std::filesystem::create_directories(addons / "Brimvale");
        c.make(addons / "Brimvale" / "Brimvale.toc");
        // Reading /dev/zero never reaches an end, and opening a pipe that has no writer blocks, so
        // the call runs under a time limit. The path is captured by value, which gives the call
        // its own copy even if it outlives this turn of the loop.
        const auto found = test::call_within(test::k_hang_limit, [addons] { return installed_addon(addons); });
        ASSERT_TRUE(found.has_value()) << c.name << ": the read did not return";
        EXPECT_EQ(*found, c.expected) << c.name;
    }
}
#endif

TEST(EmbeddedAddon, CarriesEveryFileOfTheAddonFolderInItsFixedOrder) {
    const path folder = path(BRIMVALE_SOURCE_DIR) / "src" / "setup" / "addon";
    std::map<std::string, std::string> on_disk;
    // Without the folder the map stays empty, and the embedded list is then expected to be empty
    // too.
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Names with a leading dot are left out, so hidden files in the source folder need not
            // be embedded.
            if (entry.is_regular_file() && !name.starts_with('.')) on_disk[name] = read_bytes(entry.path());
        }
    }
    std::map<std::string, std::string> embedded;
    // A map forgets the order of its entries, so this comparison covers names and bytes only; the
    // order is checked separately below.
    for (const AddonFile& file : ADDON_FILES) embedded[std::string(file.name)] = std::string(file.contents);
    EXPECT_EQ(embedded, on_disk);

    // This is not a plain sort by name: the Brimvale toc files stand between Nav.lua and
    // Route.lua, so sorting the list again would break the check.
    const std::vector<std::string_view> order{
        "ActionBars.lua", "AppMarker.lua", "Arrow.lua", "Auction.lua", "AutoLog.lua", "ChatLog.lua",
        "Collect.lua", "CollectLists.lua", "Compat.lua", "Core.lua", "Group.lua", "LICENSE",
        "Leveling.lua", "Nav.lua", "Brimvale.toc", "Brimvale_Forever.toc", "Brimvale_Mainline.toc",
        "Brimvale_Vanilla.toc", "Route.lua", "Setup.lua", "Snapshot.lua", "Spellbook.lua", "Taxi.lua", "Zones.lua"};
    std::vector<std::string_view> known;
    // Embedded files that the list does not name are passed over here. A new file therefore does
    // not fail the order check, and the comparison with the folder still covers it.
    for (const AddonFile& file : ADDON_FILES) {
        if (std::ranges::find(order, file.name) != order.end()) known.push_back(file.name);
    }
    std::vector<std::string_view> expected;
    // Names that are not on disk drop out of the expected order, so a removed file does not fail
    // this check either.
    for (std::string_view name : order) {
        if (on_disk.contains(std::string(name))) expected.push_back(name);
    }
    EXPECT_EQ(known, expected);

    // The version is taken from the toc after its rewriting, as an installed addon would show it.
    // A missing toc or version line gives "?" on both sides.
    const std::string version = on_disk.contains("Brimvale.toc")
                                    ? toc_version(rebrand_toc(on_disk["Brimvale.toc"])).value_or("?")
                                    : "?";
    EXPECT_EQ(embedded_addon_version(), version);
}

TEST(EmbeddedAddon, InstallsAsTheInstallFilesSay) {
    TempDir dir;
    // This call passes no files, so it installs the embedded ones; the expected tree comes from
    // install_files without an argument, which uses the same default.
    ASSERT_TRUE(install_addon(dir.path() / "_retail_", std::nullopt));
    std::map<std::string, std::string> expected;
    for (const InstallFile& file : install_files()) expected[file.name] = file.contents;
    EXPECT_EQ(tree(addons_dir(dir.path() / "_retail_") / "Brimvale"), expected);
}

}  // namespace
}  // namespace brimvale::setup
