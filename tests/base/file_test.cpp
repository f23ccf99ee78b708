/*
 * Checks opening, reading, writing and deleting files, and the conversion of UTF-8 names to paths
 * and back, against the real file system. The fixture gives each test a folder of its own, emptied
 * before the test and removed after it, so a test sees only the files it made. The tests on pipes
 * and devices first try an open through call_within, which turns an open that hangs into a failed
 * assertion. Refusals are compared by message or error code, so a wrong kind of refusal fails as
 * well.
 */
#include "base/file.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "common/bounded_call.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brimvale::base {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so different tests can run at the same time
        // without meeting in one folder.
        m_dir = fs::temp_directory_path() /
                ("base-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed never reached TearDown. create_directories accepts a folder that
        // is already there, so its leftovers would otherwise show up in the listings of this run.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

TEST_F(FileTest, NamesInAnyScriptSurviveTheWayToTheSystemAndBack) {
    // Account, realm and character folders as players have them.
    const std::vector<std::string> names = {"魔兽世界", "Ревущий фьорд", "Ærøskøbing", "한국어 ☃", "plain"};
    for (const std::string& name : names) {
        // The conversion is explicit because a path built from a narrow string on Windows is read
        // in the active code page, which cannot hold all of these scripts.
        const fs::path folder = m_dir / path_from_utf8(name);
        fs::create_directories(folder);
        ASSERT_TRUE(write_file_atomic(folder / path_from_utf8(name + ".lua"), name).has_value()) << name;
        EXPECT_EQ(read_file(folder / path_from_utf8(name + ".lua")).value(), name);
        EXPECT_EQ(path_to_utf8(folder.filename()), name);
    }
    std::vector<std::string> listed;
    // Reads the names back as the system stores them. The files lie one level deeper, inside the
    // folders, so the listing holds just the folders.
    for (const auto& entry : fs::directory_iterator(m_dir)) listed.push_back(path_to_utf8(entry.path().filename()));
    // Directory iteration has no set order, so both sides are sorted before they are compared.
    std::ranges::sort(listed);
    std::vector<std::string> expected = names;
    std::ranges::sort(expected);
    EXPECT_EQ(listed, expected);
}

TEST_F(FileTest, AppendsReadsAtOffsetsAndFlushes) {
    const fs::path path = m_dir / "app.log";
    // The file is opened anew for each line, so the second round shows that Append keeps what is
    // there and writes after it: 4 + 4 = 8 bytes.
    for (const std::string_view line : {"one\n", "two\n"}) {
        auto file = File::open(path, File::Access::Append);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write_all(line).has_value());
        ASSERT_TRUE(file->flush_to_disk().has_value());
    }
    auto file = File::open(path, File::Access::Read);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size().value(), 8u);
    char buffer[16] = {};
    // Three bytes from offset 4: "one\n" fills offsets 0 to 3, so the second line starts at 4.
    EXPECT_EQ(file->read_at(buffer, 3, 4).value(), 3u);
    EXPECT_EQ(std::string(buffer, 3), "two");
    // Reading at the end (8) or far past it (100) is a read of zero bytes, not an error.
    EXPECT_EQ(file->read_at(buffer, sizeof buffer, 8).value(), 0u);
    EXPECT_EQ(file->read_at(buffer, sizeof buffer, 100).value(), 0u);

    // Access::Write empties an existing file at the open itself, since the size is 0 before
    // anything is written.
    auto emptied = File::open(path, File::Access::Write);
    ASSERT_TRUE(emptied.has_value());
    EXPECT_EQ(emptied->size().value(), 0u);
}

TEST_F(FileTest, AnOpenFileCanBeDeletedAndItsReaderReadsOn) {
    // The game holding its log open must not block a clean-up, nor a clean-up the game.
    const fs::path path = m_dir / "WoWCombatLog.txt";
    ASSERT_TRUE(write_file_atomic(path, "line\n").has_value());
    auto reader = File::open(path, File::Access::Read);
    ASSERT_TRUE(reader.has_value());
    std::error_code error;
    // Removal happens while the reader is still open. On Windows this works only if the reader was
    // opened with sharing for deletion; on POSIX systems the data stays until the last descriptor
    // is closed.
    EXPECT_TRUE(fs::remove(path, error)) << error.message();
    char buffer[8] = {};
    // The buffer has room for 8 bytes and the file holds 5, so a short read reports what was
    // there.
    EXPECT_EQ(reader->read(buffer, sizeof buffer).value(), 5u);
}

TEST_F(FileTest, MissingFileIsAnErrorOfTheSystem) {
    const auto file = File::open(m_dir / "absent", File::Access::Read);
    ASSERT_FALSE(file.has_value());
    // Comparing with std::errc goes through the mapping of the error category, so the same line
    // holds for the native codes of each platform.
    EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
}

#ifndef _WIN32
TEST_F(FileTest, ReadingOpensOnlyARegularFileAndNeverWaitsForAPipe) {
    ASSERT_EQ(::mkfifo((m_dir / "WoWCombatLog.txt").c_str(), 0600), 0);
    // Nothing opens the writing end, so a plain blocking open for reading would wait forever. The
    // path is captured by value, which keeps the call free of the test's locals.
    const auto pipe = test::call_within(test::k_hang_limit, [path = m_dir / "WoWCombatLog.txt"] {
        const auto file = File::open(path, File::Access::Read);
        // A successful open yields an empty error code, whose message differs from the expected
        // one, so it fails the check below.
        return file ? std::error_code() : file.error();
    });
    ASSERT_TRUE(pipe.has_value()) << "the open did not return";
    EXPECT_EQ(pipe->message(), "not a regular file");
    const auto folder = File::open(m_dir, File::Access::Read);
    ASSERT_FALSE(folder.has_value());
    // A folder is told apart from other things that are not regular files: it gets the system's
    // own code instead of the general message.
    EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

TEST_F(FileTest, WritingOpensOnlyARegularFileAndNeverWaitsForAPipe) {
    const fs::path pipe = m_dir / "pipe";
    const fs::path elsewhere = m_dir / "elsewhere.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_atomic(elsewhere, "kept").has_value());
    fs::create_symlink(pipe, m_dir / "link-to-pipe");
    fs::create_symlink("/dev/zero", m_dir / "link-to-zero");
    fs::create_symlink(elsewhere, m_dir / "link-to-file");
    // The target is never made, so this link dangles; the end of the test checks that no open has
    // created it.
    fs::create_symlink(m_dir / "nowhere", m_dir / "link-to-nowhere");
    ASSERT_TRUE(write_file_atomic(m_dir / "plain", "old").has_value());
    struct Case {
        const char* name;
        const char* refusal;  // empty: written
    };
    // "absent" is missing only in the Write round, which creates it; the Append round then finds a
    // regular file.
    const Case cases[] = {
        {"pipe", "not a regular file"},         {"link-to-pipe", "not a regular file"},
        {"link-to-zero", "not a regular file"}, {"link-to-nowhere", "not a regular file"},
        {"link-to-file", ""},                   {"plain", ""},
        {"absent", ""},
    };
    // Write has to come before Append for the contents checked at the end: Write replaces "kept"
    // and "old" with "new", and Append makes that "newnew".
    for (const File::Access access : {File::Access::Write, File::Access::Append}) {
        for (const Case& c : cases) {
            const auto written = test::call_within(test::k_hang_limit, [path = m_dir / c.name, access] {
                auto file = File::open(path, access);
                if (!file) return file.error().message();
                // Success is an empty string, which matches the empty refusal of the cases that
                // are to be written.
                return file->write_all("new").has_value() ? std::string() : std::string("the write failed");
            });
            ASSERT_TRUE(written.has_value()) << c.name << ": the open did not return";
            EXPECT_EQ(*written, c.refusal) << c.name;
        }
        // A pipe that has a reader is refused just the same, and nothing reaches the reader.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        // With O_NONBLOCK a pipe opens for reading at once, even without a writer. From here on a
        // non-blocking open for writing would succeed too, so only a check of the file type can
        // refuse it.
        ASSERT_GE(reader, 0);
        const auto file = File::open(pipe, access);
        EXPECT_EQ(file ? std::string("opened") : file.error().message(), "not a regular file");
        char byte = 0;
        // Zero means an empty pipe that no writer holds open. A byte written would give 1, and a
        // writer left open would give -1.
        EXPECT_EQ(::read(reader, &byte, 1), 0);
        ::close(reader);
    }
    // A link to a regular file is written through and stays a link; one that leads nowhere
    // creates nothing where it leads.
    EXPECT_EQ(read_file(elsewhere).value(), "newnew");
    // symlink_status looks at the link itself; status would follow it and report a regular file
    // even if the link were intact.
    EXPECT_EQ(fs::symlink_status(m_dir / "link-to-file").type(), fs::file_type::symlink);
    EXPECT_FALSE(fs::exists(m_dir / "nowhere"));
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    EXPECT_EQ(read_file(m_dir / "plain").value(), "newnew");
}
#endif

#ifdef _WIN32
TEST_F(FileTest, WritingRefusesADeviceAndAPipe) {
    // The process id keeps the pipe names of test runs going on at the same time apart.
    const std::wstring pipe_name = L"\\\\.\\pipe\\brimvale-write-" + std::to_wstring(GetCurrentProcessId());
    for (const File::Access access : {File::Access::Write, File::Access::Append}) {
        // A pipe of one instance takes one client; each round has a fresh one.
        const HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             4096, 4096, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        for (const fs::path& path : {fs::path(L"NUL"), fs::path(pipe_name)}) {
            const auto file = test::call_within(test::k_hang_limit, [path, access] {
                const auto opened = File::open(path, access);
                return opened ? std::string("opened") : opened.error().message();
            });
            ASSERT_TRUE(file.has_value()) << path.string() << ": the open did not return";
            EXPECT_EQ(*file, "not a regular file") << path.string();
        }
        // The name allows one instance, so the next round could not create its pipe while this one
        // is open.
        CloseHandle(pipe);
    }
}
#endif

}  // namespace
}  // namespace brimvale::base
