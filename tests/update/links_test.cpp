// Links in the addon folder, the package and the programs' folder are never followed, copied as
// what they lead to or deleted through.
#include "platform/links.h"
#include "update/addon.h"
#include "update/extract.h"
#include "update/platform_names.h"
#include "update/swap.h"

#include "common/links.h"
#include "temp_dir.h"
#include "zip_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;
using platform::PathKind;
using platform::path_kind;
using testing::read_text;
using testing::write_text;

using testing::Files;
using testing::files_below;

// Each test starts with three separate places below one temporary folder: an author's working
// folder whose files must survive, an unpacked package to install from, and an empty AddOns folder
// to install into. Tests compare whole folders with `authored` and `packaged`, so a lost, changed
// or extra file fails them, not just a missing one.
class Links : public ::testing::Test {
protected:
    // The body runs once the member initialisers are done, so every path is already set. The two
    // package files written here have to stay equal to `packaged`, or the comparisons after a
    // refresh fail.
    Links() {
        write_authored(author);
        write_text(package / "Brimvale.toc", "## Version: 0.5.0\n");
        write_text(package / "Core.lua", "new core");
        fs::create_directories(addons);
    }

    void write_authored(const fs::path& folder) const {
        for (const auto& [name, text] : authored) write_text(folder / name, text);
    }

    // Declared first because the paths below are built from it, and members are initialised in
    // order of declaration. Moved below them, it would be used before it is constructed.
    testing::TempDir temp;
    test::LinkMaker links;
    // An addon author's working folder, outside the game.
    fs::path author = temp.path() / "work" / "Brimvale";
    // The version and the core text differ from the package's, so a package file written through a
    // link would show up as a changed author file.
    Files authored = {{"Brimvale.toc", "## Version: 0.5.0-dev\n"},
                      {"Core.lua", "the author's core"},
                      {"Media/icon.tga", "pixels"}};
    fs::path addons = temp.path() / "_retail_" / "Interface" / "AddOns";
    fs::path package = temp.path() / "extracted" / "Brimvale";
    Files packaged = {{"Brimvale.toc", "## Version: 0.5.0\n"}, {"Core.lua", "new core"}};
    fs::path backups = temp.path() / "updates" / "backup" / "0.4.0" / "_retail_";
};

TEST_F(Links, TheAddonRefreshNeitherFollowsNorBacksUpALink) {
    // Each makes the addon folder `at`, with links to the author's folder `work`.
    const std::pair<const char*, std::function<bool(const fs::path&, const fs::path&)>> layouts[] = {
        {"the addon folder is a link",
         [&](const fs::path& work, const fs::path& at) { return links.folder(work, at); }},
        {"a link inside the addon folder",
         [&](const fs::path& work, const fs::path& at) {
             // In this layout the addon folder is real and holds an old version, and only Media
             // inside it leads out to the author's files.
             write_text(at / "Brimvale.toc", "## Version: 0.4.0\n");
             return links.folder(work / "Media", at / "Media");
         }},
    };
    for (const auto& [layout, make] : layouts) {
        SCOPED_TRACE(layout);
        // The layout's text doubles as a folder name, so the two rounds share no work, addon or
        // backup folder and nothing left by the first can affect the second.
        const fs::path work = temp.path() / layout / "work";
        const fs::path case_addons = temp.path() / layout / "AddOns";
        const fs::path case_backups = temp.path() / layout / "backup";
        write_authored(work);
        fs::create_directories(case_addons);
        ASSERT_TRUE(make(work, case_addons / "Brimvale"));
        const auto refreshed = update_addon(case_addons, package, case_backups);
        // Checked before the outcome is looked at: the author's files have to be intact whether
        // the refresh succeeds or, as under Wine, fails.
        EXPECT_EQ(files_below(work), authored);
        // The work folder holds both Media and Core.lua. Either one in the backup would mean that
        // a link had been followed while backing up.
        EXPECT_EQ(path_kind(case_backups / "Brimvale" / "Media"), PathKind::None);
        EXPECT_EQ(path_kind(case_backups / "Brimvale" / "Core.lua"), PathKind::None);
        if (test::under_wine() && platform::is_link(case_addons / "Brimvale")) {
            // Wine opens a link as what it leads to, so the link cannot be given up.
            ASSERT_FALSE(refreshed.has_value());
            EXPECT_EQ(refreshed.error(),
                      fmt::format("remove {}: {}", (case_addons / "Brimvale").string(), test::unresolved_link_text()));
        } else {
            ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
            // A link would be reported as a kind of its own, so this shows that a real folder has
            // taken the link's place.
            EXPECT_EQ(path_kind(case_addons / "Brimvale"), PathKind::Directory);
            EXPECT_EQ(files_below(case_addons / "Brimvale"), packaged);
        }
    }
}

// Here the link is in the source of the copy. It is left out without making the refresh fail, and
// the remaining package files still arrive.
TEST_F(Links, ALinkAmongThePackagesFilesIsNotCopied) {
    write_text(temp.path() / "elsewhere" / "secret.txt", "not the addon's");
    ASSERT_TRUE(links.folder(temp.path() / "elsewhere", package / "Textures"));
    const auto refreshed = update_addon(addons, package, backups);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    EXPECT_EQ(path_kind(addons / "Brimvale" / "Textures"), PathKind::None);
    EXPECT_EQ(files_below(addons / "Brimvale"), packaged);
    EXPECT_EQ(read_text(temp.path() / "elsewhere" / "secret.txt"), "not the addon's");
}

TEST_F(Links, ALinkLeftInAnEarlierExtractionIsNotFollowed) {
    const fs::path destination = temp.path() / "updates" / "0.5.0" / "extracted";
    // Old content at a path the archive also holds. Its text differs from the archive's, so the
    // final comparison tells a fresh file from one left over.
    write_text(destination / "Brimvale" / "Core.lua", "from last time");
    ASSERT_TRUE(links.folder(author, destination / "Brimvale" / "Media"));
    testing::write_zip(temp.path() / "package.zip", {testing::file_entry("Brimvale/Core.lua", "new core")});
    // The destination is already filled, so the extraction has to clear it first, including the
    // Media link, which the archive does not contain.
    const auto written = extract_zip(temp.path() / "package.zip", destination);
    EXPECT_EQ(files_below(author), authored);
    if (test::under_wine()) {
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), fmt::format("{}: {}", destination.string(), test::unresolved_link_text()));
    } else {
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(files_below(destination), (Files{{"Brimvale/Core.lua", "new core"}}));
    }
}

TEST_F(Links, LinksInTheProgramsFolderAreNotDeletedThrough) {
    const fs::path install = temp.path() / "install";
    const fs::path programs = temp.path() / "package";
    const std::string desktop(k_platform_names.desktop_exe);
    const std::string console(k_platform_names.console_exe);
    write_text(programs / desktop, "new desktop");
    write_text(programs / console, "new console");
    // An empty folder can be removed by a plain delete that is not recursive. It therefore catches
    // a delete that acts on a link's target, while the author's full folder catches a recursive
    // one.
    fs::create_directories(temp.path() / "empty");
    fs::create_directories(install);
    ASSERT_TRUE(links.folder(temp.path() / "empty", install / (desktop + ".old")));
    ASSERT_TRUE(links.folder(author, install / (desktop + ".failed")));
    // Wine shows a link to a file as the file itself; nothing can tell it apart there.
    const bool wine = test::under_wine();
    if (!wine) {
        ASSERT_TRUE(links.file(author / "Core.lua", install / (console + ".old")));
    }

    // Not regular files: no leftovers of a swap.
    EXPECT_EQ(remove_leftovers(install, executable_names()), std::vector<fs::path>{});
    // The link is still in place, so it was not merely missing from the returned list:
    // remove_leftovers left it alone.
    EXPECT_TRUE(platform::is_link(install / (desktop + ".failed")));

    // Unlike remove_leftovers, this call needs the `.old` names free, so it removes the links
    // themselves and must leave their targets standing.
    const auto prepared = prepare_swap(install, programs, executable_names());
    EXPECT_TRUE(fs::is_directory(temp.path() / "empty"));
    EXPECT_EQ(files_below(author), authored);
    if (wine) {
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error(), fmt::format("cannot remove leftover {}: {}",
                                                (install / (desktop + ".old")).string(), test::unresolved_link_text()));
    } else {
        ASSERT_TRUE(prepared.has_value()) << prepared.error();
        EXPECT_EQ(path_kind(install / (desktop + ".old")), PathKind::None);
        EXPECT_EQ(path_kind(install / (console + ".old")), PathKind::None);
    }
}

// A link in a program's place counts as if the program were absent, even when it leads to an
// existing file. The desktop program is a regular file, so only the console one can cause the
// error.
TEST_F(Links, APackageProgramThatIsALinkIsRefused) {
    const std::string desktop(k_platform_names.desktop_exe);
    const std::string console(k_platform_names.console_exe);
    const fs::path elsewhere = temp.path() / "elsewhere";
    write_text(elsewhere / "program.exe", "not a program");
    for (const bool to_folder : {true, false}) {
        // Wine shows a link to a file as the file itself; nothing can tell it apart there.
        if (!to_folder && test::under_wine()) continue;
        SCOPED_TRACE(to_folder ? "a link to a folder" : "a link to a file");
        // Each round has its own package folder, so the second link is not placed on a name that
        // the first already takes.
        const fs::path programs = temp.path() / (to_folder ? "folder-link" : "file-link") / "package";
        write_text(programs / desktop, "new desktop");
        ASSERT_TRUE(to_folder ? links.folder(elsewhere, programs / console)
                              : links.file(elsewhere / "program.exe", programs / console));
        // No install folder has been created, yet the error concerns the package.
        const auto prepared = prepare_swap(temp.path() / "install", programs, executable_names());
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error(), "the update package has no " + console);
        // In the file round the target is a regular file, so a check that followed the link would
        // answer true here.
        EXPECT_FALSE(is_plain_file(programs / console));
    }
}

}  // namespace
}  // namespace brimvale::update
