/*
 * Tests replacing the installed programs with those of an extracted package, and the way back.
 * prepare_swap checks the package and clears stale copies, run_swap moves each old program to .old
 * and installs the new one, and rollback_swap restores what has an .old copy. File contents such
 * as "old desktop" show which program is where, and the collected log lines show the order of the
 * steps.
 */
#include "update/swap.h"

#include "temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class Swap : public ::testing::Test {
protected:
    // The folders are members with initialisers, so they are set before this body writes the four
    // programs into them.
    Swap() {
        write_text(package / "brimvale", "new desktop");
        write_text(package / "brimvale-companion", "new console");
        write_text(install / "brimvale", "old desktop");
        write_text(install / "brimvale-companion", "old console");
    }

    [[nodiscard]] ExeSwap prepared() { return prepare_swap(install, package, executable_names()).value(); }
    [[nodiscard]] std::string at(const std::string& name) const { return read_text(install / name); }
    // Copies each message into `lines`, which keeps growing over several calls. A test clears it
    // to look at one step alone.
    LogSink sink() {
        return [this](std::string_view m) { lines.emplace_back(m); };
    }
    [[nodiscard]] std::string in(const std::string& name) const { return (install / name).string(); }

    testing::TempDir temp;
    fs::path install = temp.path() / "install";
    fs::path package = temp.path() / "package";
    std::vector<std::string> lines;
};

TEST_F(Swap, ReplacesBothProgramsAndKeepsTheOldOnes) {
    write_text(install / "brimvale.old", "stale");
    const auto swap = prepared();
    // Already gone after prepare_swap, which frees the name before run_swap renames the current
    // program to it.
    EXPECT_FALSE(fs::exists(install / "brimvale.old"));
    ASSERT_TRUE(run_swap(swap, sink()).has_value());
    EXPECT_EQ(at("brimvale"), "new desktop");
    EXPECT_EQ(at("brimvale-companion"), "new console");
    EXPECT_EQ(at("brimvale.old"), "old desktop");
    EXPECT_EQ(at("brimvale-companion.old"), "old console");
    // Without the owner's execute bit the new program could not be started.
    EXPECT_TRUE((fs::status(install / "brimvale").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         fmt::format("renamed {} to {}", in("brimvale"), in("brimvale.old")),
                         fmt::format("installed new {}", in("brimvale")),
                         fmt::format("renamed {} to {}", in("brimvale-companion"), in("brimvale-companion.old")),
                         fmt::format("installed new {}", in("brimvale-companion")),
                     }));

    lines.clear();
    EXPECT_EQ(rollback_swap(swap, sink()), executable_names());
    EXPECT_EQ(at("brimvale"), "old desktop");
    EXPECT_EQ(at("brimvale-companion"), "old console");
    EXPECT_EQ(lines, (std::vector<std::string>{fmt::format("rolled back {}", in("brimvale")),
                                               fmt::format("rolled back {}", in("brimvale-companion"))}));
}

TEST_F(Swap, APackageWithoutTheConsoleProgramTouchesNothing) {
    // A folder with the right name does not count as the program. The check comes before any
    // change to the install folder.
    fs::remove(package / "brimvale-companion");
    fs::create_directories(package / "brimvale-companion");
    EXPECT_EQ(prepare_swap(install, package, executable_names()).error(), "the update package has no brimvale-companion");
    EXPECT_EQ(at("brimvale"), "old desktop");
}

TEST_F(Swap, AStaleOldCopyThatCannotBeRemovedStopsTheInstall) {
    // Writing a file below it makes brimvale.old a folder with content, which a plain remove
    // refuses to delete.
    write_text(install / "brimvale.old" / "inside", "x");
    const auto swap = prepare_swap(install, package, executable_names());
    ASSERT_FALSE(swap.has_value());
    EXPECT_EQ(swap.error(), fmt::format("cannot remove leftover {}: Directory not empty", in("brimvale.old")));
}

TEST_F(Swap, AFailureAtTheSecondProgramRollsTheFirstBack) {
    const auto swap = prepared();
    // A folder in the way of the ".new" copy makes the second copy fail.
    write_text(install / "brimvale-companion.new" / "inside", "x");
    // The first program goes through completely. The second fails while being copied to ".new",
    // before its old file is renamed, so there is nothing to undo for it and only the first is
    // rolled back.
    const auto swapped = run_swap(swap, sink());
    ASSERT_FALSE(swapped.has_value());
    const std::string copy_error = fmt::format("copy {}: Invalid argument", in("brimvale-companion.new"));
    EXPECT_EQ(swapped.error(), copy_error);
    EXPECT_EQ(at("brimvale"), "old desktop");
    EXPECT_EQ(at("brimvale-companion"), "old console");
    // Rolling back renames the .old copy to its place again, so no leftover stays behind.
    EXPECT_FALSE(fs::exists(install / "brimvale.old"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         fmt::format("renamed {} to {}", in("brimvale"), in("brimvale.old")),
                         fmt::format("installed new {}", in("brimvale")),
                         fmt::format("swap failed at brimvale-companion: {}; rolling back", copy_error),
                         fmt::format("rolled back {}", in("brimvale")),
                     }));
}

TEST_F(Swap, AMissingConsoleProgramIsSwappedInAndSkippedOnRollback) {
    fs::remove(install / "brimvale-companion");
    const auto swap = prepared();
    ASSERT_TRUE(run_swap(swap, sink()).has_value());
    EXPECT_EQ(at("brimvale-companion"), "new console");
    // Two lines for the desktop program, renamed and installed, and one for the console program,
    // which had no old file to rename: 2 + 1 = 3.
    EXPECT_EQ(lines.size(), 3U);
    // Without an .old copy there is nothing to restore, so the new console program stays and is
    // missing from the result.
    EXPECT_EQ(rollback_swap(swap, sink()), std::vector<std::string>{"brimvale"});
    EXPECT_EQ(at("brimvale-companion"), "new console");
}

TEST_F(Swap, AnUndeletableInstalledFileIsMovedAsideOnRollback) {
    const auto swap = prepared();
    ASSERT_TRUE(run_swap(swap, sink()).has_value());
    fs::remove(install / "brimvale");
    // A folder with content now stands where the installed program was, and it cannot be deleted
    // as a file. The rollback renames it to ".failed", which frees the name for the old program.
    write_text(install / "brimvale" / "inside", "cannot be deleted as a file");
    EXPECT_EQ(rollback_swap(swap, sink()), executable_names());
    EXPECT_EQ(at("brimvale"), "old desktop");
    EXPECT_TRUE(fs::is_directory(install / "brimvale.failed"));
}

TEST_F(Swap, LeftoversAreDeletedWhenTheyArePlainFiles) {
    write_text(install / "brimvale.old", "o");
    write_text(install / "brimvale-companion.failed", "f");
    // The name matches a leftover, but it is a folder, so it is neither deleted nor reported.
    write_text(install / "brimvale.failed" / "inside", "a folder is kept");
    const auto deleted = remove_leftovers(install, executable_names());
    EXPECT_EQ(deleted, (std::vector<fs::path>{install / "brimvale.old", install / "brimvale-companion.failed"}));
    EXPECT_TRUE(fs::exists(install / "brimvale.failed"));
}

}  // namespace
}  // namespace brimvale::update
