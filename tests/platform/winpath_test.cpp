/*
 * Checks the text handling of Windows paths: parsing into drive, root flag and names, rebuilding,
 * comparing and joining. Everything works on strings, so no file system is touched and the tests
 * create no folders. POSIX and relative paths go through the same functions, because both
 * separators are accepted on input.
 */
#include "platform/winpath.h"

#include <gtest/gtest.h>

namespace brimvale::platform {
namespace {

TEST(WindowsPath, ReadsDriveRootAndNamesWithEitherSeparator) {
    struct Case {
        const char* text;
        std::optional<char> drive;
        bool rooted;
        std::vector<std::string> components;
        const char* rebuilt;
    };
    // In the second row "d:/Games//WoW/./_retail_" gets an upper-case D, loses the empty name and
    // the ".", and is rebuilt with backslashes because it has a drive. Without a drive the names
    // are joined with "/", even if the input used backslashes. ".." is kept as a name, and "C:"
    // alone has a drive but no root.
    const Case cases[] = {
        {"C:\\Games\\World of Warcraft\\", 'C', true, {"Games", "World of Warcraft"}, "C:\\Games\\World of Warcraft"},
        {"d:/Games//WoW/./_retail_", 'D', true, {"Games", "WoW", "_retail_"}, "D:\\Games\\WoW\\_retail_"},
        {"/home/p/Games/WoW", std::nullopt, true, {"home", "p", "Games", "WoW"}, "/home/p/Games/WoW"},
        {"Games\\WoW", std::nullopt, false, {"Games", "WoW"}, "Games/WoW"},
        {"C:", 'C', false, {}, "C:"},
        {"..\\up", std::nullopt, false, {"..", "up"}, "../up"},
        {"", std::nullopt, false, {}, ""},
    };
    for (const Case& c : cases) {
        const WindowsPath path = parse_windows_path(c.text);
        EXPECT_EQ(path.drive, c.drive) << c.text;
        EXPECT_EQ(path.rooted, c.rooted) << c.text;
        EXPECT_EQ(path.components, c.components) << c.text;
        EXPECT_EQ(path.to_string(), c.rebuilt) << c.text;
    }
    // Two leading backslashes mark a network path, and rebuilding must keep both or it would turn
    // into an ordinary rooted path.
    EXPECT_TRUE(parse_windows_path("\\\\server\\share\\WoW").unc);
    EXPECT_EQ(parse_windows_path("\\\\server\\share\\WoW").to_string(), "\\\\server\\share\\WoW");
}

TEST(WindowsPath, ComparesNamesWithCaseAndDriveLettersWithout) {
    EXPECT_TRUE(same_windows_path("C:\\Games\\WoW", "c:/Games/WoW/"));
    EXPECT_TRUE(same_windows_path("/a/b", "/a//b\\"));
    // Only the drive letter ignores case: "Games" and "games" are different names here.
    EXPECT_FALSE(same_windows_path("C:\\Games\\WoW", "C:\\games\\WoW"));
    EXPECT_FALSE(same_windows_path("C:\\Games", "D:\\Games"));
    // The names are equal, but one path is rooted and the other is not.
    EXPECT_FALSE(same_windows_path("/a/b", "a/b"));
}

TEST(WindowsPath, JoinsWithTheSeparatorTheBaseUses) {
    EXPECT_EQ(join_windows_path("C:\\Games", "World of Warcraft"), "C:\\Games\\World of Warcraft");
    // A separator at the end of the base is not doubled, and the empty base below adds none at
    // all.
    EXPECT_EQ(join_windows_path("C:\\Games\\", "World of Warcraft"), "C:\\Games\\World of Warcraft");
    EXPECT_EQ(join_windows_path("/home/p", "Battle.net"), "/home/p/Battle.net");
    EXPECT_EQ(join_windows_path("", "Battle.net"), "Battle.net");
}

}  // namespace
}  // namespace brimvale::platform
