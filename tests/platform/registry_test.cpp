/*
 * Tests the registry in its several forms: Wine's .reg text, the Linux registry built on it, the
 * desktop entries that stand for the Run key, and the in-memory one. A .reg text is read in two
 * ways, by find_reg_value scanning it and by a RegFileIndex built from a file, and the tests
 * require both to agree. The Linux registry answers LocalMachine reads from system.reg in the
 * prefix and keeps Run values as .desktop files in the autostart folder. Reads give an empty
 * optional for a value that is absent or not a string; refused writes give an error text.
 */
#include "platform/registry.h"

#include <fstream>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/desktop_entry.h"
#endif
#include "platform/reg_file.h"
#include "temp_dir.h"

namespace brimvale::platform {
namespace {

// Backslashes are escaped twice here, once for C++ and once for the .reg format: four in this
// source are two in the file and one in the key. Other value types stand between the strings, and
// the hex value runs over two lines, so a reader must step over them to reach what follows.
const char* const k_system_reg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1700000000\n"
    "#time=1da0b6a2c4e1f00\n"
    "\"GamePath\"=\"C:\\\\Program Files (x86)\\\\World of Warcraft\\\\_retail_\\\\Wow.exe\"\n"
    "\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\World of Warcraft\\\\\"\n"
    "\"Locale\"=dword:00000001\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\WoW\"\n"
    "\"Multi\"=str(7):\"a\\0b\\0\"\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03,04\n"
    "\"Escapes\"=\"tab\\there \\\"q\\\" \\x00e9t\\xe9 \\xd83d\\xde00 nul\\0\\0\"\n"
    "@=\"default\"\n"
    "\n"
    "[Software\\\\Blizzard Entertainment\\\\World of Warcraft] 1700000000\n"
    "\"Other\"=\"x\"\n";

TEST(RegFile, FindsStringValuesOfOneKey) {
    struct Case {
        const char* key;
        const char* value;
        std::optional<std::string> text;
    };
    // Spelled with other capitals than in the file, so each lookup also shows that key names
    // ignore case.
    const char* const key = "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";
    // The "Escapes" value decodes step by step: \t is a tab, \x00e9 and the shorter \xe9 both give
    // é, the pair \xd83d\xde00 joins into one four-byte UTF-8 character, and the closing nuls are
    // dropped. The empty value name asks for the key's default, written as @. Locale, Multi and
    // Blob exist but are not plain strings, so their text is empty.
    const Case cases[] = {
        {key, "InstallPath", "C:\\Program Files (x86)\\World of Warcraft\\"},
        {key, "installpath", "C:\\Program Files (x86)\\World of Warcraft\\"},
        {key, "Expand", "%ProgramFiles%\\WoW"},
        {key, "Escapes", "tab\there \"q\" \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 nul"},
        {key, "", "default"},
        {key, "Locale", std::nullopt},
        {key, "Multi", std::nullopt},
        {key, "Blob", std::nullopt},
        {"Software\\Blizzard Entertainment\\World of Warcraft", "Other", "x"},
    };
    TempDir dir;
    // The file holds the same bytes that find_reg_value scans in memory, which makes the two
    // results comparable.
    std::ofstream(dir.path() / "system.reg", std::ios::binary) << k_system_reg;
    const auto index = RegFileIndex::of_file(dir.path() / "system.reg").value();
    for (const Case& c : cases) {
        auto found = find_reg_value(k_system_reg, c.key, c.value);
        // Found and readable are separate: a dword such as Locale is found, yet has no text.
        ASSERT_TRUE(found.has_value()) << c.value;
        EXPECT_EQ(found->text, c.text) << c.value;
        EXPECT_EQ(index.find(c.key, c.value), found) << c.value;
    }
    // "Other" does exist, but under the key without Wow6432Node, so a search that ran past the end
    // of its section would wrongly find it.
    EXPECT_FALSE(find_reg_value(k_system_reg, key, "Other").has_value());
    EXPECT_FALSE(find_reg_value(k_system_reg, "Software\\Missing", "InstallPath").has_value());
    EXPECT_FALSE(index.find(key, "Other").has_value());
    EXPECT_FALSE(index.find("Software\\Missing", "InstallPath").has_value());
}

TEST(RegFile, TheFirstOfARepeatedKeyAndEscapedNamesAreFound) {
    // The second Repeated section has a "B" that must stay hidden, as only the first section of a
    // name counts. The third has CRLF line ends and no number after its bracket; the fourth has
    // raw UTF-8, escaped brackets and no final newline.
    const std::string text =
        "[Software\\\\Repeated] 1\n\"A\"=\"first\"\n"
        "[Software\\\\Repeated] 2\n\"A\"=\"second\"\n\"B\"=\"second\"\n"
        "[Software\\\\Caf\\x00e9 \\\"x\\\"]\r\n\"A\"=\"accent\"\r\n"
        "[Software\\\\Caf\xC3\xA9 \\[2\\]] 3\n@=\"utf-8\"";
    TempDir dir;
    std::ofstream(dir.path() / "system.reg", std::ios::binary) << text;
    const auto index = RegFileIndex::of_file(dir.path() / "system.reg").value();
    struct Case {
        const char* key;
        const char* value;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"software\\REPEATED", "A", "first"},
        {"Software\\Repeated", "B", std::nullopt},
        {"Software\\Caf\xC3\xA9 \"x\"", "a", "accent"},
        {"Software\\Caf\xC3\xA9 [2]", "", "utf-8"},
    };
    for (const Case& c : cases) {
        const auto scanned = find_reg_value(text, c.key, c.value);
        // An absent value and one without text both become an empty optional here; the comparison
        // with the index below still tells them apart.
        EXPECT_EQ(scanned ? scanned->text : std::optional<std::string>(), c.text) << c.key;
        EXPECT_EQ(index.find(c.key, c.value), scanned) << c.key;
    }

    // A file of many blocks: headers and sections run across the ends of the blocks read.
    std::string large;
    // Each section takes 40 bytes plus its number twice, about 286,000 bytes in all, which is well
    // over the three blocks of 65536 asserted below. The growing numbers shift where the block
    // ends fall within a section.
    for (int i = 0; i < 6000; ++i) {
        large += "[Software\\\\Many\\\\Key" + std::to_string(i) + "] 1\n#time=1\n\"V\"=\"" + std::to_string(i) + "\"\n\n";
    }
    std::ofstream(dir.path() / "large.reg", std::ios::binary) << large;
    const auto large_index = RegFileIndex::of_file(dir.path() / "large.reg").value();
    ASSERT_GT(large.size(), 3u * 65536);
    // Looks up every key, since a fault at a block's end would lose only the few sections that
    // touch it.
    for (int i = 0; i < 6000; ++i) {
        const std::string key = "Software\\Many\\Key" + std::to_string(i);
        ASSERT_EQ(large_index.find(key, "V"), RegFileValue{std::to_string(i)}) << key;
    }
}

#ifndef _WIN32
TEST(LinuxRegistry, ReadsTheWinePrefixAndKeepsTheRunKeyAsAutostartEntries) {
    TempDir dir;
    const auto prefix = dir.path() / "prefix";
    std::filesystem::create_directories(prefix);
    std::ofstream(prefix / "system.reg") << k_system_reg;
    const auto autostart = dir.path() / "config" / "autostart";
    auto registry = make_linux_registry({prefix, autostart});

    EXPECT_EQ(registry->read_string(RegistryHive::LocalMachine,
                                    "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft", "InstallPath"),
              "C:\\Program Files (x86)\\World of Warcraft\\");
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, "Software\\Anything", "x"), std::nullopt);

    // The spaces, quotes and percent sign each need care in an Exec line, so getting the same
    // command back tests writing and reading together.
    const std::string command = "\"/opt/Brim vale/brimvale\" --tray 100%";
    ASSERT_TRUE(registry->write_string(RegistryHive::CurrentUser, k_run_key, "Brimvale Companion", command));
    // The file takes its name from the value name, in lower case with a hyphen for the space.
    EXPECT_TRUE(std::filesystem::is_regular_file(autostart / "brimvale-companion.desktop"));
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, k_run_key, "Brimvale Companion"), command);
    ASSERT_TRUE(registry->delete_value(RegistryHive::CurrentUser, k_run_key, "Brimvale Companion"));
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, k_run_key, "Brimvale Companion"), std::nullopt);
    // Deleting a value that is already gone succeeds.
    EXPECT_TRUE(registry->delete_value(RegistryHive::CurrentUser, k_run_key, "Brimvale Companion"));

    EXPECT_EQ(registry->write_string(RegistryHive::LocalMachine, k_run_key, "x", "y").error(), "Access is denied.");
}

TEST(LinuxRegistry, APrefixFileIsIndexedAgainOnlyWhenItsSizeOrTimeChanges) {
    TempDir dir;
    const auto reg = dir.path() / "system.reg";
    // Writes two sections whose size depends only on the lengths of the names, so swapping "Game"
    // and "Else" changes the content but not the size.
    const auto write = [&](std::string_view first, std::string_view second) {
        std::ofstream(reg, std::ios::binary | std::ios::trunc)
            << "[Software\\\\" << first << "] 1\n\"InstallPath\"=\"C:\\\\" << first << "\"\n"
            << "[Software\\\\" << second << "] 1\n\"InstallPath\"=\"C:\\\\" << second << "\"\n";
    };
    const auto read = [&](std::string_view key) {
        // Makes a new registry for each read, so an index that survives between reads must be kept
        // outside the registry object.
        return make_linux_registry({dir.path(), std::nullopt})
            ->read_string(RegistryHive::LocalMachine, "Software\\" + std::string(key), "InstallPath");
    };
    write("Game", "Else");
    EXPECT_EQ(read("Game"), "C:\\Game");
    // The sections swapped under the same size and time: the kept index finds the other key
    // where the game's was, and so nothing.
    const auto time = std::filesystem::last_write_time(reg);
    write("Else", "Game");
    // Puts the old time back, since the write has just changed it.
    std::filesystem::last_write_time(reg, time);
    EXPECT_EQ(read("Game"), std::nullopt);
    // The content is the same as a moment ago; one second more on the file's time is enough to
    // have it indexed again and the key found.
    std::filesystem::last_write_time(reg, time + std::chrono::seconds(1));
    EXPECT_EQ(read("Game"), "C:\\Game");
    // "Elsewhere" is five letters longer than "Else" and is written twice, so the file grows by
    // ten bytes. With the time set to the same value as before, the size alone must trigger the
    // new index.
    write("Game", "Elsewhere");
    std::filesystem::last_write_time(reg, time + std::chrono::seconds(1));
    EXPECT_EQ(read("Elsewhere"), "C:\\Elsewhere");
    std::filesystem::remove(reg);
    // A kept index must not answer for a file that has been removed.
    EXPECT_EQ(read("Game"), std::nullopt);
}

TEST(LinuxRegistry, WithoutAPrefixHoldsNothing) {
    // With neither a prefix nor an autostart folder, reads in both hives come back empty instead
    // of failing.
    auto registry = make_linux_registry({std::nullopt, std::nullopt});
    EXPECT_EQ(registry->read_string(RegistryHive::LocalMachine, "Software\\Blizzard Entertainment\\World of Warcraft",
                                    "InstallPath"),
              std::nullopt);
    EXPECT_EQ(registry->read_string(RegistryHive::CurrentUser, k_run_key, "Brimvale Companion"), std::nullopt);
}

#endif

#ifndef _WIN32
TEST(DesktopEntry, TheExecLineQuotesAsDesktopEntriesDoAndReadsBackTheSame) {
    TempDir dir;
    struct Case {
        std::string command;
        std::string exec;  // the line as written in the file
    };
    // Two layers of escaping apply. For "c\d", quoting turns the one backslash into two and the
    // string escape turns those into four. A percent sign is doubled because a single one starts a
    // field code in an Exec line.
    const Case cases[] = {
        {R"("/opt/brimvale" --tray)", R"(Exec="/opt/brimvale" --tray)"},
        {R"("/home/p/Program Files/brimvale" --tray)", R"(Exec="/home/p/Program Files/brimvale" --tray)"},
        // Inside quotes '$', '`' and '\' take a backslash, which the string escape doubles.
        {R"("/home/p/$HOME/a`b`/brimvale" --tray)", R"(Exec="/home/p/\\$HOME/a\\`b\\`/brimvale" --tray)"},
        {R"("/mnt/c\d/brimvale" --tray)", R"(Exec="/mnt/c\\\\d/brimvale" --tray)"},
        {R"("/opt/100%/brimvale" --tray)", R"(Exec="/opt/100%%/brimvale" --tray)"},
    };
    for (const Case& c : cases) {
        const auto file = dir.path() / "entry.desktop";
        ASSERT_TRUE(write_desktop_entry(file, "Brimvale Companion", c.command).has_value());
        std::ifstream in(file);
        std::string line;
        std::string exec;
        while (std::getline(in, line)) {
            if (line.starts_with("Exec=")) exec = line;
        }
        // The raw line is checked as well as the round trip, because a writer and a reader that
        // shared a mistake would still agree with each other.
        EXPECT_EQ(exec, c.exec) << c.command;
        EXPECT_EQ(read_desktop_entry_command(file), c.command) << c.command;
    }
}

TEST(DesktopEntry, HiddenOrExeclessEntriesReadAsAbsent) {
    TempDir dir;
    std::ofstream(dir.path() / "hidden.desktop") << "[Desktop Entry]\nExec=brimvale\nHidden=true\n";
    // The Exec line belongs to the group [Other], so the entry itself has none.
    std::ofstream(dir.path() / "noexec.desktop") << "[Desktop Entry]\nName=x\n[Other]\nExec=brimvale\n";
    // Spaces around the equals sign and the carriage return are dropped, \s becomes a space and a
    // doubled backslash becomes one, giving "a b\c".
    std::ofstream(dir.path() / "crlf.desktop") << "[Desktop Entry]\r\nExec = a\\sb\\\\c\r\n";
    EXPECT_EQ(read_desktop_entry_command(dir.path() / "hidden.desktop"), std::nullopt);
    EXPECT_EQ(read_desktop_entry_command(dir.path() / "noexec.desktop"), std::nullopt);
    EXPECT_EQ(read_desktop_entry_command(dir.path() / "crlf.desktop"), "a b\\c");
    EXPECT_EQ(read_desktop_entry_command(dir.path() / "missing.desktop"), std::nullopt);
    EXPECT_EQ(desktop_entry_file_name("Brimvale Companion"), "brimvale-companion.desktop");
    // A run of other characters becomes one hyphen, and none is left at the ends: "  A..b  " gives
    // "a-b".
    EXPECT_EQ(desktop_entry_file_name("  A..b  "), "a-b.desktop");
}

#endif

TEST(MemoryRegistry, NamesIgnoreCaseAndOtherTypesReadAsAbsent) {
    MemoryRegistry registry;
    ASSERT_TRUE(registry.write_string(RegistryHive::CurrentUser, "Software\\X", "Name", "one"));
    EXPECT_EQ(registry.read_string(RegistryHive::CurrentUser, "SOFTWARE\\x", "name"), "one");
    // The hives are separate: the same key and name in the other one hold nothing.
    EXPECT_EQ(registry.read_string(RegistryHive::LocalMachine, "Software\\X", "Name"), std::nullopt);
    // Takes the place of the string "one" under the same name, so the next read comes back empty.
    registry.set_non_string(RegistryHive::CurrentUser, "Software\\X", "Name");
    EXPECT_EQ(registry.read_string(RegistryHive::CurrentUser, "Software\\X", "Name"), std::nullopt);
    registry.fail_writes("Access is denied.");
    // Deleting counts as a write, so it fails with the text that was set.
    EXPECT_EQ(registry.delete_value(RegistryHive::CurrentUser, "Software\\X", "Name").error(), "Access is denied.");
}

}  // namespace
}  // namespace brimvale::platform
