/*
 * Checks what the program makes of its command line. One part covers reading arguments into
 * DesktopArgs and the context options made for the settings folder; the other covers finding the
 * path of the started program from its first argument and a search path.
 */
#include "desktop/entry.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "temp_dir.h"

namespace brimvale::desktop {
namespace {

// `args` includes the program's path at its front, as in argv. `expected` is compared whole, so a
// field a case leaves out must keep its default.
struct ArgsCase {
    std::vector<std::string> args;
    DesktopArgs expected;
};

TEST(DesktopArgs, FirstOccurrenceOfEachValueOptionAndFlagsAnywhere) {
    const std::vector<ArgsCase> cases = {
        {{"brimvale"}, {}},
        {{"brimvale", "--tray"}, {.tray = true}},
        {{"brimvale", "--config-dir", "a", "--config-dir", "b"}, {.config_dir = "a"}},
        {{"brimvale", "--url", "https://one.example", "--url", "https://two.example"},
         {.url = "https://one.example"}},
        // A value option as the last argument counts as absent.
        {{"brimvale", "--url"}, {}},
        {{"brimvale", "--config-dir", "d", "--url"}, {.config_dir = "d"}},
        // An empty argument is a value.
        {{"brimvale", "--config-dir", ""}, {.config_dir = ""}},
        {{"brimvale", "--after-update", "--tray", "--whatever", "x"}, {.tray = true, .after_update = true}},
        // Options are whole arguments, compared exactly.
        {{"brimvale", "--TRAY", "--url=https://x.example", "-tray"}, {}},
        // The program's path is never an option.
        {{"--tray"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_desktop_args(c.args), c.expected) << ::testing::PrintToString(c.args);
    }
}

// Only the folder goes into the options; the other fields stay empty even though the arguments can
// carry a url.
TEST(DesktopArgs, ContextOptionsCarryOnlyTheSettingsFolder) {
    const auto options = desktop_context_options(std::filesystem::path("/tmp/settings"));
    EXPECT_EQ(options.config_dir, std::filesystem::path("/tmp/settings"));
    EXPECT_FALSE(options.url);
    EXPECT_FALSE(options.wow_dir);
    EXPECT_TRUE(options.flavor_dirs.empty());
}

// On Linux only: on Windows the login entry names the running executable.
#ifndef _WIN32
TEST(StartedProgram, TheInstalledCommandAndNotWhereItLinksTo) {
    namespace fs = std::filesystem;
    companion::testing::TempDir dir;
    // The real program is in the build folder and the installed command is a link to it. Both name
    // one file, so only the returned path tells them apart.
    const fs::path built = dir.path() / "src" / "build" / "brimvale";
    const fs::path installed = dir.path() / "bin" / "brimvale";
    const fs::path other = dir.path() / "bin" / "other";
    fs::create_directories(built.parent_path());
    fs::create_directories(installed.parent_path());
    std::ofstream(built) << "program";
    std::ofstream(other) << "another program";
    fs::create_symlink(built, installed);
    // Two empty entries, a relative one and a folder that does not exist come before the right
    // folder. The search must get past all four.
    const std::string path_list = fmt::format("::relative:{}:{}", dir.path().string() + "/nothing",
                                              installed.parent_path().string());
    struct Case {
        std::string argv0;
        fs::path expected;
    };
    // A name with a slash is resolved against the given folder, a bare name through the path list.
    // "other" is found but is a different program, so the running one's own path is given instead,
    // as it is for a missing or empty name.
    const std::vector<Case> cases = {
        {"brimvale", installed},
        {"bin/brimvale", installed},
        {"./bin/../bin/brimvale", installed},
        {installed.string(), installed},
        {"src/build/brimvale", built},
        {"other", built},
        {"bin/other", built},
        {"missing", built},
        {"", built},
    };
    // Paths compare by their text, not by the file they lead to. So `installed` passes only if the
    // link was not followed and the `..` in the third case was folded away.
    for (const auto& c : cases) EXPECT_EQ(started_program(c.argv0, dir.path(), path_list, built), c.expected) << c.argv0;
}
#endif

}  // namespace
}  // namespace brimvale::desktop
