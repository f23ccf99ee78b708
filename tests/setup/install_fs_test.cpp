/*
 * Checks the real file system behind detection against entries that could stall or break it:
 * pipes, endless devices, oversized files, and links that dangle or loop. It is built outside
 * Windows only, since it uses mkfifo and symbolic links. Calls that might block go through
 * call_within, so a hang shows up as an empty result and a failed test, not as a stuck run.
 */
#include "setup/install_fs.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/bounded_call.h"
#include "setup/detect.h"
#include "../platform/temp_dir.h"

namespace brimvale::setup {
namespace {

using std::filesystem::path;

#ifndef _WIN32
TEST(SystemInstallFs, ReadsOnlyRegularFilesOfALauncherFilesSize) {
    TempDir dir;
    const path config = dir.path() / "Battle.net.config";
    std::ofstream(config) << R"({"Client":{"InstallPath":"C:\\Games"}})";
    // One byte over the limit, so the refusal comes from the size alone; the file is otherwise an
    // ordinary one.
    std::ofstream(dir.path() / "product.db") << std::string(SystemInstallFs::k_max_launcher_file_bytes + 1, 'x');
    // Opening a pipe to read normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(config, dir.path() / "link");
    // The device never reaches an end and reports no useful size, so a size check alone would not
    // stop the read; the file type has to be looked at through the link.
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
    struct Case {
        const char* name;
        bool read;
    };
    for (const Case& c : {Case{"link", true}, Case{"product.db", false}, Case{"zero", false}, Case{"pipe", false}}) {
        // Two optionals are nested: the outer one is empty if the call did not return in time, the
        // inner one if the file was refused. The path is captured by value, so the call has its
        // own copy.
        const auto data =
            test::call_within(test::k_hang_limit, [file = dir.path() / c.name] { return SystemInstallFs().read(file); });
        ASSERT_TRUE(data.has_value()) << c.name << ": the read did not return";
        EXPECT_EQ(data->has_value(), c.read) << c.name;
    }
}

TEST(SystemInstallFs, ListingSkipsEntriesThatCannotBeReadAndGoesOn) {
    TempDir dir;
    for (const char* name : {"a", "m", "z"}) std::ofstream(dir.path() / name);
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::create_symlink("a", dir.path() / "link");
    std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    // Points to itself, so following it fails with an error, whereas the dangling link just finds
    // nothing. Neither may end the listing.
    std::filesystem::create_symlink("loop", dir.path() / "loop");
    auto listed = SystemInstallFs().read_dir(dir.path());
    // Directory order is unspecified, so the list is sorted before it is compared.
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<path>{dir.path() / "a", dir.path() / "folder", dir.path() / "link",
                                         dir.path() / "m", dir.path() / "z"}));
}

TEST(SystemInstallFs, ADanglingLinkNamedLikeTheGameIsNoExecutable) {
    TempDir dir;
    const path flavor = dir.path() / "World of Warcraft" / "_retail_";
    std::filesystem::create_directories(flavor);
    // The name fits the game's executable, but the target is absent and the folder has nothing
    // else to qualify it, so no root is found.
    std::filesystem::create_symlink(dir.path() / "gone.exe", flavor / "Wow.exe");
    EXPECT_EQ(resolve_install_root(SystemInstallFs(), dir.path() / "World of Warcraft"), std::nullopt);
}

TEST(SystemInstallFs, DetectionGoesOnPastLauncherFilesThatArePipes) {
    TempDir dir;
    const path drive_c = dir.path() / "drive_c";
    std::filesystem::create_directories(drive_c / "users" / "player" / "AppData" / "Roaming" / "Battle.net");
    std::filesystem::create_directories(drive_c / "ProgramData" / "Battle.net" / "Agent");
    ASSERT_EQ(::mkfifo((drive_c / "users/player/AppData/Roaming/Battle.net/Battle.net.config").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((drive_c / "ProgramData/Battle.net/Agent/product.db").c_str(), 0600), 0);
    const path game = dir.path() / "game";
    std::filesystem::create_directories(game / "_retail_" / "Interface");
    WowEnvironment env;
    env.explicit_dir = game;
    env.appdata = "C:\\users\\player\\AppData\\Roaming";
    env.programdata = "C:\\ProgramData";
    env.drives = {{'C', drive_c}};
    const auto installs = test::call_within(test::k_hang_limit, [env] {
        return detect_installs(env, SystemInstallFs(), platform::MemoryRegistry());
    });
    ASSERT_TRUE(installs.has_value()) << "detection did not return";
    ASSERT_EQ(installs->size(), 1u);
    EXPECT_EQ(installs->at(0).root, game);
}
#endif

}  // namespace
}  // namespace brimvale::setup
