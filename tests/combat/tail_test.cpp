/*
 * Checks the follower of a growing log file against real files in a temporary folder. A follower
 * starts either at the beginning or at the current end, and each poll returns the lines completed
 * since the last one while it holds back the unfinished rest. The tests change the file between
 * polls by appending to it, emptying it or moving another over it, then compare the lines and
 * often the read offset and the size of the held rest. Polls depend on those before them, so the
 * order of steps within a test matters.
 */
#include "combat/tail.h"

#include "common/bounded_call.h"
#include "common/system_text.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Gives each test a folder of its own, named after the process and the test so that runs side by
// side do not meet. SetUp clears what an earlier run may have left, and the log itself does not
// exist until a test writes it.
class TailTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("combat-tail-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = m_dir / "WoWCombatLog.txt";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Binary mode keeps "\r\n" and stray bytes exactly as given. The stream closes on return, so
    // the bytes are in the file before the next poll.
    void append(const std::string& bytes) const {
        std::ofstream out(m_path, std::ios::binary | std::ios::app);
        out << bytes;
    }
    // Empties the file in place, so it stays the same file, unlike one replaced by a rename; it
    // also creates a missing one.
    void truncate() const { std::ofstream out(m_path, std::ios::binary | std::ios::trunc); }

    // A failed poll is reported with its message and then yields no lines, so the caller's
    // comparison still runs instead of reading a missing value.
    static Lines poll(LogTailer& tailer) {
        auto lines = tailer.poll();
        EXPECT_TRUE(lines.has_value()) << (lines ? "" : lines.error().message());
        return lines ? Lines(lines->begin(), lines->end()) : Lines{};
    }

    fs::path m_dir;
    fs::path m_path;
};

TEST_F(TailTest, ReturnsCompleteLinesAndKeepsTheRest) {
    struct Step {
        std::string appended;
        Lines lines;
    };
    // One follower sees all steps, so "def" waits in the first and is completed by the second.
    // Carriage returns before the line feed are removed, however many, and lines left empty are
    // skipped. Bytes that are not valid UTF-8 become U+FFFD: one for the lone FF, and one for the
    // cut-off pair E2 82.
    const std::vector<Step> steps = {
        {"abc\ndef", {"abc"}},
        {"\r\n", {"def"}},
        {"\r\n\n\r\r\n", {}},
        {"x\xFFy\r\r\nz\xE2\x82\n", {"x\xEF\xBF\xBDy", "z\xEF\xBF\xBD"}},
        {"\xC3\xA9t\xC3\xA9\n", {"\xC3\xA9t\xC3\xA9"}},
        {"", {}},
    };
    truncate();
    auto tailer = LogTailer::from_start(m_path);
    for (const Step& step : steps) {
        append(step.appended);
        EXPECT_EQ(poll(tailer), step.lines) << step.appended;
    }
}

TEST_F(TailTest, OpenStartsAtTheEnd) {
    append("old line\nold unfinished");
    auto tailer = LogTailer::open(m_path);
    ASSERT_TRUE(tailer.has_value());
    EXPECT_EQ(poll(*tailer), Lines{});
    append(" tail\nnew\n");
    // The start of the unfinished line lay before the opening position, so only the part written
    // afterwards comes out, as a line of its own.
    EXPECT_EQ(poll(*tailer), (Lines{" tail", "new"}));
}

TEST_F(TailTest, MissingFile) {
    const auto opened = LogTailer::open(m_path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), m_path.string() + ": " + test::missing_file_text());

    // Unlike open(), from_start() accepts a missing file and leaves the error to the poll. The
    // failure is not final: the same follower reads the file once it appears.
    auto tailer = LogTailer::from_start(m_path);
    const auto failed = tailer.poll();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, std::errc::no_such_file_or_directory);
    append("first\n");
    EXPECT_EQ(poll(tailer), Lines{"first"});
}

#ifndef _WIN32
TEST_F(TailTest, APipeUnderTheLogsNameIsNeverWaitedFor) {
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer comes, so the poll runs under a
    // time limit. The path is captured by copy because a stuck thread would outlive this test. An
    // error from the poll counts as zero lines here.
    const auto lines = test::call_within(test::k_hang_limit, [path = m_path] {
        auto tailer = LogTailer::from_start(path);
        const auto polled = tailer.poll();
        return polled ? polled->size() : std::size_t{0};
    });
    ASSERT_TRUE(lines.has_value()) << "the poll did not return";
    EXPECT_EQ(*lines, 0u);
}
#endif

TEST_F(TailTest, TruncationRestartsFromTheBeginning) {
    append("one\ntwo\nunfinished");
    auto tailer = LogTailer::from_start(m_path);
    EXPECT_EQ(poll(tailer), (Lines{"one", "two"}));
    truncate();
    // This poll sees the file shorter than the 18 bytes already read. It must also forget
    // "unfinished", or the next line would come out as "unfinishedthree". The offset of 6 is the
    // length of "three\n" alone.
    EXPECT_EQ(poll(tailer), Lines{});
    append("three\n");
    EXPECT_EQ(poll(tailer), Lines{"three"});
    EXPECT_EQ(tailer.offset(), 6u);
}

// The first replacement has 18 bytes, just as many as were read from the old file, so its length
// cannot reveal the change. The new file is written while the old one still exists and then
// renamed over it, which makes it a different file under the same name.
TEST_F(TailTest, AReplacedFileIsReadFromItsStartWhateverItsLength) {
    // A new log moved over the followed one: as long as, then longer than, the position read.
    const auto replace_with = [this](const std::string& text) {
        const fs::path fresh = m_dir / "fresh.txt";
        std::ofstream(fresh, std::ios::binary) << text;
        fs::rename(fresh, m_path);
    };
    append("one\ntwo\nunfinished");
    auto tailer = LogTailer::from_start(m_path);
    EXPECT_EQ(poll(tailer), (Lines{"one", "two"}));
    replace_with("AAA\nBBB\nCCCCCCCCCC");
    EXPECT_EQ(poll(tailer), (Lines{"AAA", "BBB"}));
    replace_with("first of many\nsecond\nthird\n");
    EXPECT_EQ(poll(tailer), (Lines{"first of many", "second", "third"}));

    // The identity is taken when a follower opens at the end: a file replaced before its
    // first poll is read whole.
    auto from_end = LogTailer::open(m_path);
    ASSERT_TRUE(from_end.has_value());
    replace_with("new session line one\nnew session line two\n");
    EXPECT_EQ(poll(*from_end), (Lines{"new session line one", "new session line two"}));
    append("appended\n");
    EXPECT_EQ(poll(*from_end), Lines{"appended"});
}

#ifdef __linux__
TEST_F(TailTest, UnchangedFileIsNotOpened) {
    append("line\n");
    auto tailer = LogTailer::from_start(m_path);
    EXPECT_EQ(poll(tailer), Lines{"line"});

    // The watch is added after the first poll, whose open must not count. Being non-blocking, it
    // makes the read return -1 when no open was seen. The last read shows that the watch does
    // report opens; the one made by append() is among them.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, m_path.c_str(), IN_OPEN), 0);
    EXPECT_EQ(poll(tailer), Lines{});
    char buffer[4096];
    EXPECT_EQ(::read(watch, buffer, sizeof buffer), -1) << "the poll opened the file";
    append("more\n");
    EXPECT_EQ(poll(tailer), Lines{"more"});
    EXPECT_GT(::read(watch, buffer, sizeof buffer), 0);
    ::close(watch);
}
#endif

TEST_F(TailTest, LargeBacklogComesInPiecesOfEightMebibytes) {
    // 20 MiB of 100-byte lines numbered in order; the 8 MiB marks fall inside lines.
    constexpr std::size_t k_line = 100;
    constexpr std::size_t k_total = 20 * 1024 * 1024;
    std::string data;
    data.reserve(k_total);
    for (std::size_t n = 0; data.size() < k_total; ++n) {
        std::string line = std::to_string(n);
        line.resize(k_line - 1, '.');
        data += line;
        data += '\n';
    }
    // 20 MiB is 20,971,520 bytes, so 20 are cut off to end on a whole line, leaving 209,715 lines.
    data.resize(k_total - k_total % k_line);
    append(data);
    const std::size_t count = data.size() / k_line;

    auto tailer = LogTailer::from_start(m_path);
    std::size_t next = 0;
    const std::vector<std::size_t> polled_bytes = {8u << 20, 8u << 20, data.size() - (16u << 20)};
    for (const std::size_t bytes : polled_bytes) {
        const std::uint64_t before = tailer.offset();
        const Lines lines = poll(tailer);
        EXPECT_EQ(tailer.offset() - before, bytes);
        for (const std::string& line : lines) {
            ASSERT_EQ(line.size(), k_line - 1);
            ASSERT_EQ(line.substr(0, line.find('.')), std::to_string(next));
            ++next;
        }
        // After 8,388,608 bytes this means 83,886 whole lines and 8 bytes held back. The
        // consecutive numbers show that no line is lost or doubled where two pieces meet.
        EXPECT_EQ(next, tailer.offset() / k_line);
        EXPECT_EQ(tailer.pending_size(), tailer.offset() % k_line);
    }
    EXPECT_EQ(next, count);
    EXPECT_EQ(poll(tailer), Lines{});
}

TEST_F(TailTest, OverlongUnfinishedLineIsDroppedUpToItsLineFeed) {
    // A crash can leave megabytes of NUL bytes without a line feed.
    append("before\n" + std::string(20u << 20, '\0'));
    auto tailer = LogTailer::from_start(m_path);
    EXPECT_EQ(poll(tailer), Lines{"before"});
    // The first 8 MiB piece holds the 7 bytes of "before\n", and the rest stays pending. The
    // second piece would take that past the limit, so all of it is dropped. The follower must then
    // keep skipping until a line feed, or the tail of the broken line would pass for a line.
    EXPECT_EQ(tailer.pending_size(), (8u << 20) - 7);
    EXPECT_EQ(poll(tailer), Lines{});
    EXPECT_EQ(tailer.pending_size(), 0u);
    append("rest of the broken line\nafter\nunfinished");
    EXPECT_EQ(poll(tailer), Lines{"after"});
    EXPECT_EQ(tailer.pending_size(), 10u);
    append("\n");
    EXPECT_EQ(poll(tailer), Lines{"unfinished"});
}

TEST_F(TailTest, UnfinishedLineOfEightMebibytesIsKept) {
    const std::string line(LogTailer::k_max_pending, 'a');
    append(line);
    auto tailer = LogTailer::from_start(m_path);
    EXPECT_EQ(poll(tailer), Lines{});
    // The limit itself is still allowed; only a longer rest is dropped.
    EXPECT_EQ(tailer.pending_size(), LogTailer::k_max_pending);
    append("\n");
    const Lines lines = poll(tailer);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], line);
}

}  // namespace
}  // namespace brimvale::combat
