/*
 * Checks how a Wine prefix is found and how Windows folders and drive letters map onto it, using a
 * small prefix built from real folders and symbolic links. The tests that need files create a
 * TempDir first and let make_prefix fill it, so the tree goes away with the test. Variables come
 * from a MemoryEnvironment, which keeps the results independent of the user's own settings. The
 * last test covers the XDG folders and compares paths only, without creating anything.
 */
#include "platform/wine.h"

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/known_folders.h"
#include "temp_dir.h"

namespace brimvale::platform {
namespace {

// A prefix as Wine lays it out: drive links in "dosdevices", the C: drive in "drive_c".
std::filesystem::path make_prefix(const std::filesystem::path& at) {
    const auto prefix = at / ".wine";
    // Folders come before links, since creating a link fails when its parent folder is missing.
    std::filesystem::create_directories(prefix / "dosdevices");
    std::filesystem::create_directories(prefix / "drive_c" / "users" / "player" / "AppData" / "Roaming");
    std::filesystem::create_directories(prefix / "drive_c" / "ProgramData");
    std::filesystem::create_directories(at / "games");
    // A relative target is resolved from the folder that holds the link, so "../drive_c" leads
    // from dosdevices back to the prefix.
    std::filesystem::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    std::filesystem::create_directory_symlink(at / "games", prefix / "dosdevices" / "d:");
    // This target is never created: the link dangles, and drive E must not appear among the roots.
    std::filesystem::create_directory_symlink(at / "missing", prefix / "dosdevices" / "e:");
    return prefix;
}

TEST(WinePrefix, FoundThroughWineprefixOrHome) {
    TempDir dir;
    const auto prefix = make_prefix(dir.path());
    EXPECT_EQ(wine_prefix(MemoryEnvironment{{"HOME", dir.path().string()}}), prefix);
    // HOME leads nowhere here, so only WINEPREFIX can supply the answer.
    EXPECT_EQ(wine_prefix(MemoryEnvironment{{"HOME", "/nowhere"}, {"WINEPREFIX", prefix.string()}}), prefix);
    EXPECT_EQ(wine_prefix(MemoryEnvironment{{"HOME", (dir.path() / "games").string()}}), std::nullopt);

    const MemoryEnvironment user{{"USER", "player"}};
    EXPECT_EQ(wine_roaming_app_data(prefix, user), prefix / "drive_c" / "users" / "player" / "AppData" / "Roaming");
    // The prefix has no folder for the user "other", so the result is nullopt and not a path that
    // leads nowhere.
    EXPECT_EQ(wine_roaming_app_data(prefix, MemoryEnvironment{{"USER", "other"}}), std::nullopt);
    EXPECT_EQ(wine_program_data(prefix), prefix / "drive_c" / "ProgramData");
}

TEST(WineDriveMap, MapsDriveLinksThatLeadToFolders) {
    TempDir dir;
    const auto prefix = make_prefix(dir.path());
    const auto roots = existing_drive_roots(WineDriveMap(prefix));
    // The roots come back with links resolved, and the temporary folder may itself lie behind a
    // link, so the expected paths have to start from its canonical form.
    const auto base = std::filesystem::canonical(dir.path());
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], (DriveRoot{'C', base / ".wine" / "drive_c"}));
    EXPECT_EQ(roots[1], (DriveRoot{'D', base / "games"}));
    EXPECT_TRUE(existing_drive_roots(WineDriveMap(std::nullopt)).empty());

    // The Program Files folder was not created: only the drive root has to exist, and the rest is
    // appended as names.
    EXPECT_EQ(map_windows_path("c:\\Program Files\\WoW\\", roots), base / ".wine" / "drive_c" / "Program Files" / "WoW");
    EXPECT_EQ(map_windows_path("D:/x", roots), base / "games" / "x");
    EXPECT_EQ(map_windows_path("E:\\x", roots), std::nullopt);
    EXPECT_EQ(map_windows_path("\\\\server\\share", roots), std::nullopt);
    // A path without a drive that starts with a single slash is passed through as it is, while the
    // network share above has no mapping.
    EXPECT_EQ(map_windows_path("/home/p/WoW", roots), std::filesystem::path("/home/p/WoW"));
}

TEST(KnownFolders, LocalDataAndAutostartFollowTheXdgFolders) {
    EXPECT_EQ(local_app_data_dir(MemoryEnvironment{{"HOME", "/h"}}), std::filesystem::path("/h/.local/share"));
    // XDG_DATA_HOME stands for the whole ".local/share" part. XDG_CONFIG_HOME below replaces only
    // ".config", and "autostart" is still appended.
    EXPECT_EQ(local_app_data_dir(MemoryEnvironment{{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}}),
              std::filesystem::path("/d"));
    EXPECT_EQ(autostart_dir(MemoryEnvironment{{"HOME", "/h"}}), std::filesystem::path("/h/.config/autostart"));
    EXPECT_EQ(autostart_dir(MemoryEnvironment{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}}),
              std::filesystem::path("/c/autostart"));
}

}  // namespace
}  // namespace brimvale::platform
