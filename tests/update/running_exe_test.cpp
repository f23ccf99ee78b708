// Windows keeps a running program's file from being deleted or written, but not from being
// renamed: the swap works on the program that runs it.
#include "update/process.h"
#include "update/swap.h"

#include "base/path_text.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Follows one update while the installed console program is running: swap, early clean-up,
// rollback, and the end of the process.
TEST(RunningExe, IsSwappedOutRolledBackAndOnlyThenCleanedUp) {
    testing::TempDir temp;
    // The blank and the non-ASCII characters take the path through quoting and text conversion as
    // well.
    const fs::path install = temp.path() / base::path_from_utf8("Program Files/Brimvale 魔兽");
    const fs::path package = temp.path() / "extracted";
    const std::vector<std::string> names = executable_names();
    ASSERT_EQ(names, (std::vector<std::string>{"Brimvale.exe", "brimvale-companion.exe"}));
    fs::create_directories(install);
    write_text(install / "Brimvale.exe", "old desktop");
    // The stub serves as the installed program, so the process below runs from the very file that
    // is swapped.
    fs::copy_file(NEW_VERSION_STUB, install / "brimvale-companion.exe");
    write_text(package / "Brimvale.exe", "new desktop");
    write_text(package / "brimvale-companion.exe", "new console");

    const std::vector<std::string> args{base::path_to_utf8(temp.path()), "0.5.0", "hang"};
    auto running = start_process(install / "brimvale-companion.exe", args);
    ASSERT_TRUE(running.has_value()) << running.error();
    std::error_code error;
    // Confirms the premise first: if the file could be deleted, the rest would prove nothing.
    EXPECT_FALSE(fs::remove(install / "brimvale-companion.exe", error)) << "Windows deletes a running program";

    const auto swap = prepare_swap(install, package, names);
    ASSERT_TRUE(swap.has_value()) << swap.error();
    const auto swapped = run_swap(*swap, [](std::string_view) {});
    ASSERT_TRUE(swapped.has_value()) << swapped.error();
    EXPECT_EQ(read_text(install / "brimvale-companion.exe"), "new console");
    EXPECT_TRUE(fs::exists(install / "brimvale-companion.exe.old"));
    // Files that cannot be deleted are skipped and left out of the result. Nothing runs from
    // Brimvale.exe.old, so that one goes.
    EXPECT_EQ(remove_leftovers(install, names), std::vector<fs::path>{install / "Brimvale.exe.old"})
        << "the running program's old file stays while it runs";

    // Only the console program still has an .old copy, so only it is rolled back. Cleaning up
    // before the hand-over is over costs the way back.
    EXPECT_EQ(rollback_swap(*swap, [](std::string_view) {}), std::vector<std::string>{"brimvale-companion.exe"});
    EXPECT_EQ(read_text(install / "Brimvale.exe"), "new desktop") << "its .old copy was cleaned up above";
    EXPECT_FALSE(fs::exists(install / "brimvale-companion.exe.old"));
    // The file is the stub's binary again, so it is enough that it is not the new text.
    EXPECT_NE(read_text(install / "brimvale-companion.exe"), "new console");

    (*running)->terminate();
    // The status is there without waiting, so terminate returns only after the process has ended.
    EXPECT_TRUE((*running)->try_wait().has_value());
}

}  // namespace
}  // namespace brimvale::update
