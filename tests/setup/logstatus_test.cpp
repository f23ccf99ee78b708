/*
 * Tests how the newest combat log in a flavour's Logs folder is chosen and how its header line is
 * read. LogFolder builds a real temporary folder and writes logs with chosen ages; newest_log and
 * log_status are then given the flavour folder, not the log itself. The header cases are laid out
 * around the size of the tail read, to show when the start of the file is read as well. The last
 * test feeds text straight to parse_log_header.
 */
#include "setup/logstatus.h"

#include <fstream>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "../platform/temp_dir.h"

namespace brimvale::setup {
namespace {

using std::filesystem::path;

// Must equal the size of the tail read in the code under test, because the boundary cases below
// are built to be exactly this long or one byte longer.
constexpr std::size_t k_tail = 524288;

const std::string k_header_line =
    "12/15/2026 20:00:00.0000  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,11.2.7,PROJECT_ID,1\n";

class LogFolder {
public:
    // m_dir is already constructed when this body runs, so logs() can be used here.
    LogFolder() { std::filesystem::create_directories(logs()); }
    path flavor() const { return m_dir.path() / "_retail_"; }
    path logs() const { return flavor() / "Logs"; }

    // Writes a log whose write time is `age_s` seconds before a fixed instant.
    path write(const std::string& name, const std::string& contents, int age_s = 0) const {
        const path file = logs() / name;
        // Binary mode keeps each newline at one byte, so the size checks hold on every platform.
        // The stream closes at the end of this statement, before the write time is set; a later
        // close could change that time again.
        std::ofstream(file, std::ios::binary) << contents;
        // The clock is read on each call, so ages are compared across slightly different starting
        // points. Keep them seconds apart, as 30 and 20 are, for a certain order.
        const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(file, base - std::chrono::seconds(age_s));
        return file;
    }

private:
    TempDir m_dir;
};

TEST(NewestLog, TakesTheLatestCombatLogByWriteTime) {
    LogFolder folder;
    folder.write("WoWCombatLog.txt", "a", 30);
    const path newest = folder.write("WoWCombatLog-121526_200000.txt", "bb", 20);
    // The decoys have age 0 and so are newer than the expected log. If one of their names were
    // accepted, it would win and the test would fail.
    folder.write("WoWCombatLog.txt.old", "c", 0);
#ifndef _WIN32
    // Another file only where names differ by letter case.
    folder.write("wowcombatlog.txt", "d", 0);
    // Entries that cannot be read as logs are passed over, and the listing goes on.
    ASSERT_EQ(::mkfifo((folder.logs() / "WoWCombatLog-pipe.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder.logs() / "gone", folder.logs() / "WoWCombatLog-gone.txt");
    std::filesystem::create_symlink("WoWCombatLog-loop.txt", folder.logs() / "WoWCombatLog-loop.txt");
#endif
    folder.write("WoWCombatLog.log", "e", 0);
    folder.write("WoWChatLog.txt", "f", 0);
    // The name fits and the folder is newer than the logs, so it has to be passed over for not
    // being a file.
    std::filesystem::create_directory(folder.logs() / "WoWCombatLog-dir.txt");
    auto log = newest_log(folder.flavor());
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->path, newest);
    EXPECT_EQ(log->size, 2u);
}

// WoWCombatLog.txt has nothing between the prefix and the extension and still counts. An empty
// Logs folder and a missing flavour folder both give no log, without an error.
TEST(NewestLog, ShortestNameCountsAndMissingFolderGivesNone) {
    LogFolder folder;
    EXPECT_FALSE(newest_log(folder.flavor()).has_value());
    EXPECT_FALSE(newest_log(folder.flavor() / "missing").has_value());
    folder.write("WoWCombatLog.txt", "x");
    EXPECT_TRUE(newest_log(folder.flavor()).has_value());
}

TEST(LogStatus, ReadsTheHeaderFromTheTailThenTheStart) {
    struct Case {
        const char* name;
        std::string contents;
        std::optional<LogHeader> header;
        AdvancedLogging advanced;
    };
    // Drops the time stamp so that the file begins with the C of COMBAT_LOG_VERSION. Cutting off a
    // single byte is then enough to hide the header from the tail read.
    const std::string header_at_start = k_header_line.substr(k_header_line.find("COMBAT_LOG_VERSION"));
    const std::string off_line = "1/1 00:00:00.000  COMBAT_LOG_VERSION,21,ADVANCED_LOG_ENABLED,0,BUILD_VERSION,1.15.5\n";
    // At k_tail + 1 bytes the tail starts at offset 1 and sees OMBAT_LOG_VERSION, so only the read
    // from the start finds the header. When both ends hold one, the tail's version 21 beats the 22
    // at the start. In the last case the header sits at offset 5001, beyond the first 4096 bytes
    // and ahead of the tail, so it is not found and the state is Undetermined, not Off.
    const Case cases[] = {
        {"small log with header", "x\n" + k_header_line + "y\n", LogHeader{22, true, "11.2.7"}, AdvancedLogging::On},
        {"advanced off", off_line, LogHeader{21, false, "1.15.5"}, AdvancedLogging::Off},
        {"no header", "a,b,c\n", std::nullopt, AdvancedLogging::Undetermined},
        // The whole file fits the tail read, so there is no second read.
        {"exactly the tail size without header", std::string(k_tail, 'x'), std::nullopt, AdvancedLogging::Undetermined},
        {"exactly the tail size, header at start", header_at_start + std::string(k_tail - header_at_start.size(), 'x'),
         LogHeader{22, true, "11.2.7"}, AdvancedLogging::On},
        // One byte more: the tail read misses the header's first letter, the read from the start finds it.
        {"one byte over, header at start", header_at_start + std::string(k_tail + 1 - header_at_start.size(), 'x'),
         LogHeader{22, true, "11.2.7"}, AdvancedLogging::On},
        {"header in the tail wins", header_at_start + std::string(k_tail, 'x') + "\n" + off_line,
         LogHeader{21, false, "1.15.5"}, AdvancedLogging::Off},
        {"header past the first 4096 bytes of a long log", std::string(5000, 'x') + "\n" + k_header_line +
         std::string(k_tail, 'x'), std::nullopt, AdvancedLogging::Undetermined},
    };
    for (const Case& c : cases) {
        // A new folder for each case leaves one log in it, so the choice of the newest cannot
        // affect the result.
        LogFolder folder;
        const path file = folder.write("WoWCombatLog.txt", c.contents);
        const LogStatus status = log_status(folder.flavor());
        EXPECT_EQ(status.log_path, file) << c.name;
        EXPECT_EQ(status.size, c.contents.size()) << c.name;
        EXPECT_TRUE(status.modified.has_value()) << c.name;
        EXPECT_EQ(status.header, c.header) << c.name;
        EXPECT_EQ(status.advanced, c.advanced) << c.name;
    }
}

TEST(LogStatus, NoLogGivesAnEmptyUndeterminedStatus) {
    LogFolder folder;
    const LogStatus status = log_status(folder.flavor());
    EXPECT_EQ(status.log_path, std::nullopt);
    EXPECT_EQ(status.size, 0u);
    EXPECT_EQ(status.modified, std::nullopt);
    EXPECT_EQ(status.header, std::nullopt);
    // Having no log says nothing about the setting, so it is not reported as Off.
    EXPECT_EQ(status.advanced, AdvancedLogging::Undetermined);
}

TEST(ParseLogHeader, ReadsVersionFlagAndBuild) {
    struct Case {
        const char* text;
        std::optional<LogHeader> header;
    };
    // Spaces around fields are trimmed and a sign is accepted. The version must be a whole number
    // that fits: 2x and the twenty-digit value reject the header. A missing flag or build does
    // not; they become false and an empty string. With two headers the first is used, and its
    // carriage return does not spoil the flag. The name must match in case and be followed by a
    // comma.
    const Case cases[] = {
        {"t  COMBAT_LOG_VERSION, 22 ,ADVANCED_LOG_ENABLED, 1,BUILD_VERSION, 11.2.7 ,PROJECT_ID,1", LogHeader{22, true, "11.2.7"}},
        {"COMBAT_LOG_VERSION,+7,ADVANCED_LOG_ENABLED,0", LogHeader{7, false, ""}},
        {"COMBAT_LOG_VERSION,-3,ADVANCED_LOG_ENABLED", LogHeader{-3, false, ""}},
        {"COMBAT_LOG_VERSION,9,BUILD_VERSION", LogHeader{9, false, ""}},
        {"first\r\nCOMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,1\r\nCOMBAT_LOG_VERSION,10", LogHeader{9, true, ""}},
        {"COMBAT_LOG_VERSION,2x,ADVANCED_LOG_ENABLED,1", std::nullopt},
        {"COMBAT_LOG_VERSION,99999999999999999999", std::nullopt},
        {"COMBAT_LOG_VERSION,", std::nullopt},
        {"combat_log_version,22", std::nullopt},
        {"COMBAT_LOG_VERSION 22", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_log_header(c.text), c.header) << c.text;
    }
}

}  // namespace
}  // namespace brimvale::setup
