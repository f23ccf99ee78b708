/*
 * Runs the addon functions on real folders in a temporary directory: reading the installed
 * version, replacing the addon from an unpacked package, undoing that, and copying a tree. The
 * fixture lays down a 0.5.0 package and an installed 0.4.0 addon, and the tests change that layout
 * before they call. The value that update_addon returns says where the old folder went, and
 * restore_addon takes it back, so a restore follows a successful update.
 */
#include "update/addon.h"

#include "common/bounded_call.h"
#include "temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class Addon : public ::testing::Test {
protected:
    Addon() {
        write_text(package / "Brimvale.toc", "## Version: 0.5.0\n");
        write_text(package / "Core.lua", "new core");
        write_text(addons / "Brimvale" / "Brimvale.toc", "## Title: Brimvale\r\n## Version: 0.4.0 \r\n");
        write_text(addons / "Brimvale" / "Old.lua", "old");
        write_text(addons / "Brimvale" / "AppMarker.lua", "installed marker");
    }

    // The three paths below are built from temp, so it has to stay declared before them.
    testing::TempDir temp;
    fs::path addons = temp.path() / "_retail_" / "Interface" / "AddOns";
    fs::path package = temp.path() / "extracted" / "Brimvale";
    fs::path backups = temp.path() / "updates" / "backup" / "0.4.0" / "_retail_";
};

TEST_F(Addon, InstalledVersion) {
    EXPECT_EQ(installed_addon_version(addons), "0.4.0");
    // Without the space after the hashes the line does not count as a version, and the result is
    // the same as for a missing folder.
    write_text(addons / "Brimvale" / "Brimvale.toc", "## Title: Brimvale\n##Version: 1\n");
    EXPECT_EQ(installed_addon_version(addons), std::nullopt);
    EXPECT_EQ(installed_addon_version(temp.path() / "none"), std::nullopt);
}

#ifndef _WIN32
// Reading /dev/zero never ends, and opening a pipe that has no writer blocks. The call therefore
// runs under a time limit: the outer optional tells whether it returned, the inner one is its
// answer.
TEST_F(Addon, ATocThatIsNoRegularFileGivesNoInstalledVersion) {
    const fs::path toc = addons / "Brimvale" / "Brimvale.toc";
    const auto make_zero = [](const fs::path& file) { fs::create_symlink("/dev/zero", file); };
    const auto make_pipe = [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); };
    // The unary plus turns the captureless lambdas into plain function pointers, which gives the
    // list a single element type.
    for (void (*make)(const fs::path&) : {+make_zero, +make_pipe}) {
        fs::remove(toc);
        make(toc);
        const auto version =
            test::call_within(test::k_hang_limit, [dir = addons] { return installed_addon_version(dir); });
        ASSERT_TRUE(version.has_value()) << "the read did not return";
        EXPECT_EQ(*version, std::nullopt);
    }
}
#endif

TEST_F(Addon, RefreshKeepsTheInstalledMarkerAndBacksUp) {
    // The backup folder is replaced and not merged, so this file must be gone after the update.
    write_text(backups / "Brimvale" / "Stale.lua", "from an earlier update");
    const auto backup = update_addon(addons, package, backups);
    ASSERT_TRUE(backup.has_value()) << backup.error();
    EXPECT_EQ(backup->backup, backups / "Brimvale");
    EXPECT_EQ(read_text(addons / "Brimvale" / "Core.lua"), "new core");
    EXPECT_EQ(read_text(addons / "Brimvale" / "AppMarker.lua"), "installed marker");
    EXPECT_FALSE(fs::exists(addons / "Brimvale" / "Old.lua"));
    EXPECT_FALSE(fs::exists(addons / "Brimvale.updating"));
    EXPECT_EQ(read_text(backups / "Brimvale" / "Old.lua"), "old");
    EXPECT_FALSE(fs::exists(backups / "Brimvale" / "Stale.lua"));

    ASSERT_TRUE(restore_addon(*backup).has_value());
    EXPECT_EQ(read_text(addons / "Brimvale" / "Old.lua"), "old");
    EXPECT_FALSE(fs::exists(addons / "Brimvale" / "Core.lua"));
}

TEST_F(Addon, APackageMarkerWins) {
    write_text(package / "AppMarker.lua", "package marker");
    ASSERT_TRUE(update_addon(addons, package, backups).has_value());
    EXPECT_EQ(read_text(addons / "Brimvale" / "AppMarker.lua"), "package marker");
}

TEST_F(Addon, APackageWithoutTocChangesNothing) {
    fs::remove(package / "Brimvale.toc");
    EXPECT_EQ(update_addon(addons, package, backups).error(), "the update package has no Brimvale/Brimvale.toc");
    EXPECT_EQ(read_text(addons / "Brimvale" / "Old.lua"), "old");
    EXPECT_FALSE(fs::exists(backups));
}

TEST_F(Addon, WithoutAnAddonFolderRestoreRemovesTheNewOne) {
    fs::remove_all(addons / "Brimvale");
    const auto backup = update_addon(addons, package, backups);
    ASSERT_TRUE(backup.has_value());
    // An empty backup records that there was no addon before, and restore_addon then deletes the
    // new folder.
    EXPECT_EQ(backup->backup, std::nullopt);
    ASSERT_TRUE(restore_addon(*backup).has_value());
    EXPECT_FALSE(fs::exists(addons / "Brimvale"));
}

TEST_F(Addon, CopyDirSkipsLinks) {
    fs::create_symlink("/etc/passwd", addons / "Brimvale" / "link");
    fs::create_directory_symlink(temp.path(), addons / "Brimvale" / "dirlink");
    write_text(addons / "Brimvale" / "sub" / "deep.lua", "deep");
    ASSERT_TRUE(copy_dir(addons / "Brimvale", temp.path() / "copy").has_value());
    EXPECT_EQ(read_text(temp.path() / "copy" / "sub" / "deep.lua"), "deep");
    // symlink_status looks at the link itself. A plain exists would follow it and report a copied
    // but dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "copy" / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "copy" / "dirlink")));
    EXPECT_EQ(copy_dir(temp.path() / "none", temp.path() / "copy2").error(),
              fmt::format("{}: No such file or directory", (temp.path() / "none").string()));
}

}  // namespace
}  // namespace brimvale::update
