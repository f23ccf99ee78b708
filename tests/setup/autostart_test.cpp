/*
 * Covers the entry that starts the program at login: how its command line is put together, and how
 * it is stored, read back, replaced and removed. set_autostart with a path writes the entry and
 * with nullopt removes it, while read_autostart_command and autostart_enabled report what is
 * stored. The round trip runs against the system registry on Windows and against a temporary
 * autostart folder elsewhere. A registry held in memory supplies the failures that are hard to
 * provoke for real.
 */
#include "setup/autostart.h"

#include <gtest/gtest.h>

#include "base/path_text.h"

#include "../platform/temp_dir.h"

namespace brimvale::setup {
namespace {

TEST(Autostart, TheCommandQuotesEachPathSoThatWindowsSplitsItBack) {
    struct Case {
        const char* exe;
        std::optional<const char*> config_dir;
        const char* command;
    };
    const Case cases[] = {
        {"C:\\Program Files\\\u9b54\u517d\\Brimvale.exe", std::nullopt,
         "\"C:\\Program Files\\\u9b54\u517d\\Brimvale.exe\" --tray"},
        {"C:\\B\\Brimvale.exe", "D:\\\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 x",
         "\"C:\\B\\Brimvale.exe\" --tray --config-dir \"D:\\\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 x\""},
        // A closing backslash would otherwise escape the quote after it.
        {"C:\\B\\Brimvale.exe", "D:\\cfg\\", "\"C:\\B\\Brimvale.exe\" --tray --config-dir \"D:\\cfg\\\\\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A missing folder has to stay nullopt instead of becoming an empty path, since the first
        // case expects no --config-dir at all.
        const auto config_dir =
            c.config_dir ? std::optional(base::path_from_utf8(*c.config_dir)) : std::optional<std::filesystem::path>();
        EXPECT_EQ(autostart_command(base::path_from_utf8(c.exe), config_dir), c.command);
    }
}

#ifdef _WIN32
TEST(Autostart, RoundTripsThroughTheRunKey) {
    // This is the system's registry and not a copy, so the test clears the entry before its first
    // check and removes it again at the end.
    auto registry = platform::open_system_registry(platform::SystemEnvironment{});
    ASSERT_TRUE(set_autostart(*registry, std::nullopt));  // removing a missing entry succeeds
    EXPECT_FALSE(autostart_enabled(*registry));

    // Two writes in a row show that the second replaces the first; only the new path is read back.
    ASSERT_TRUE(set_autostart(*registry, std::filesystem::path(L"C:\\old\\Brimvale.exe")));
    ASSERT_TRUE(set_autostart(*registry, std::filesystem::path(L"C:\\Program Files\\\u9b54\u517d\\Brimvale.exe")));
    EXPECT_EQ(read_autostart_command(*registry), "\"C:\\Program Files\\\u9b54\u517d\\Brimvale.exe\" --tray");
    EXPECT_TRUE(autostart_enabled(*registry));

    ASSERT_TRUE(set_autostart(*registry, std::nullopt));
    EXPECT_EQ(read_autostart_command(*registry), std::nullopt);
    EXPECT_FALSE(autostart_enabled(*registry));
}
#else
TEST(Autostart, RoundTripsThroughTheAutostartFolder) {
    TempDir dir;
    // The second field points the entry at the temporary folder, which keeps the test out of the
    // user's own autostart folder.
    auto registry = platform::make_linux_registry({std::nullopt, dir.path() / "autostart"});
    EXPECT_FALSE(autostart_enabled(*registry));
    ASSERT_TRUE(set_autostart(*registry, std::nullopt));  // removing a missing entry succeeds

    ASSERT_TRUE(set_autostart(*registry, std::filesystem::path("/opt/old/brimvale")));
    ASSERT_TRUE(set_autostart(*registry, std::filesystem::path("/home/p/Program Files/brimvale")));
    EXPECT_EQ(read_autostart_command(*registry), "\"/home/p/Program Files/brimvale\" --tray");
    EXPECT_TRUE(autostart_enabled(*registry));
    // One file after two writes means that the second reused the first one's name. Otherwise both
    // programs would start at login.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "autostart"),
                            std::filesystem::directory_iterator()),
              1);

    ASSERT_TRUE(set_autostart(*registry, std::nullopt));
    EXPECT_EQ(read_autostart_command(*registry), std::nullopt);
    EXPECT_FALSE(autostart_enabled(*registry));
}

TEST(Autostart, TheEntryKeepsTheSettingsFolderAndRefusesAQuote) {
    TempDir dir;
    auto registry = platform::make_linux_registry({std::nullopt, dir.path() / "autostart"});
    // The space and the dollar sign must come back unchanged, whatever escaping the stored entry
    // needs for them.
    ASSERT_TRUE(set_autostart(*registry, std::filesystem::path("/opt/brimvale/brimvale"),
                              std::filesystem::path("/home/p/my settings $HOME")));
    EXPECT_EQ(read_autostart_command(*registry),
              "\"/opt/brimvale/brimvale\" --tray --config-dir \"/home/p/my settings $HOME\"");
    // The refusal has to come before anything is written: the read that follows still finds the
    // command stored earlier.
    EXPECT_EQ(set_autostart(*registry, std::filesystem::path("/opt/brimvale/brimvale"),
                            std::filesystem::path("/home/p/say \"hi\"")),
              std::unexpected(std::string("cannot start /home/p/say \"hi\" at login: its path holds a double quote")));
    EXPECT_EQ(read_autostart_command(*registry),
              "\"/opt/brimvale/brimvale\" --tray --config-dir \"/home/p/my settings $HOME\"");
}
#endif

TEST(Autostart, ValueOfAnotherTypeReadsAsOffAndWriteErrorsPassThrough) {
    platform::MemoryRegistry registry;
    // The value exists but holds no string, so a mere test for its presence would wrongly report
    // autostart as on.
    registry.set_non_string(platform::RegistryHive::CurrentUser, platform::k_run_key, k_autostart_value);
    EXPECT_FALSE(autostart_enabled(registry));
    // From here on writes fail with this text, and set_autostart must hand it on unaltered.
    registry.fail_writes("Access is denied.");
    EXPECT_EQ(set_autostart(registry, std::filesystem::path("/x")).error(), "Access is denied.");
}

}  // namespace
}  // namespace brimvale::setup
