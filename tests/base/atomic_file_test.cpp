/*
 * Exercises the atomic write and the size-limited read on real files. Each test gets a fresh
 * folder named after itself. The write tests follow the temporary sibling: what may already hold
 * its name, what is left when a step fails, and which mode the finished file has. The read tests
 * check that missing, oversized and non-regular files are told apart, and put a time limit on
 * reads that could otherwise block for good.
 */
#include "base/atomic_file.h"

#include "common/bounded_call.h"
#include "common/system_text.h"

#include <filesystem>
#include <fstream>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

namespace brimvale::base {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("brimvale-base-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an aborted earlier run may have left under the same name, since the tests
        // count on certain files being absent.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

// The first write creates the target and the second replaces it. The temporary name swaps the
// extension, companion.tmp and not companion.json.tmp.
TEST_F(AtomicFile, ReplacesTargetThroughTmpSibling) {
    const auto target = m_dir / "companion.json";
    ASSERT_TRUE(write_file_atomic(target, "old").has_value());
    ASSERT_TRUE(write_file_atomic(target, "new contents").has_value());
    EXPECT_EQ(read_file(target).value(), "new contents");
    EXPECT_FALSE(fs::exists(m_dir / "companion.tmp"));
}

// Callers can tell from the step whether the temporary file could not be made or the finished one
// could not be put in place. Either way, an existing target keeps its contents.
TEST_F(AtomicFile, FailuresNameTheStepAndKeepTheTarget) {
    const auto target = m_dir / "keep.json";
    ASSERT_TRUE(write_file_atomic(target, "kept").has_value());

    // Naming a temporary path in an absent folder makes the very first step fail.
    const auto missing = write_file_atomic(target, "x", m_dir / "no-such-dir" / "t.tmp");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().step, FileError::Step::Create);
    EXPECT_EQ(missing.error().message, test::missing_folder_text());

    // Renaming a file over a non-empty folder fails after the write.
    const auto folder = m_dir / "folder";
    fs::create_directories(folder / "inside");
    const auto rename = write_file_atomic(folder, "x", m_dir / "folder.tmp");
    ASSERT_FALSE(rename.has_value());
    EXPECT_EQ(rename.error().step, FileError::Step::Rename);
    // The data had already been written by then, so the failed rename must also take the temporary
    // file away.
    EXPECT_FALSE(fs::exists(m_dir / "folder.tmp"));
    EXPECT_EQ(read_file(target).value(), "kept");
}

#ifndef _WIN32
// Uses lstat so that a link would show its own mode and not that of the file it points to.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// A link waiting at the temporary name must be removed, not followed: writing through it would
// overwrite elsewhere.txt, and renaming it would turn the target into a link.
TEST_F(AtomicFile, TheTemporaryNameIsCreatedAfreshNeverThroughWhatHoldsIt) {
    const auto target = m_dir / "companion.json";
    const auto temp = m_dir / "companion.tmp";
    const auto elsewhere = m_dir / "elsewhere.txt";
    std::ofstream(elsewhere) << "not yours";
    fs::create_symlink(elsewhere, temp);
    ASSERT_TRUE(write_file_atomic(target, "saved").has_value());
    EXPECT_EQ(read_file(target).value(), "saved");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(elsewhere).value(), "not yours");
    // symlink_status looks at the link itself; a plain exists would follow it and miss one that
    // dangles.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));

    // A dangling link makes way the same.
    fs::create_symlink(m_dir / "nowhere", temp);
    ASSERT_TRUE(write_file_atomic(target, "again").has_value());
    // Had the write opened the link instead of removing it, this file would now exist.
    EXPECT_FALSE(fs::exists(m_dir / "nowhere"));
}
#endif

TEST_F(AtomicFile, AStaleTemporaryFileMakesWayAndAFolderThereFailsTheWrite) {
    const auto target = m_dir / "companion.json";
    const auto temp = m_dir / "companion.tmp";
    std::ofstream(temp) << "stale";
    ASSERT_TRUE(write_file_atomic(target, "third").has_value());
    EXPECT_EQ(read_file(target).value(), "third");

    // A name that cannot be cleared fails the write and leaves the target alone.
    fs::create_directories(temp / "inside");
    // The folder at the temporary name is not empty, so it cannot simply be removed to make room.
    const auto blocked = write_file_atomic(target, "x");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().step, FileError::Step::Create);
    EXPECT_EQ(blocked.error().message, test::a_folder_text());
    EXPECT_EQ(read_file(target).value(), "third");
}

#ifndef _WIN32
TEST_F(AtomicFile, FilesAreTheOwnersAloneUnlessSharedIsAsked) {
    const auto target = m_dir / "private.json";
    std::ofstream(target) << "old";
    // The old file starts at 0644, so the 0600 below shows that the replaced file's mode is not
    // carried over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    ASSERT_TRUE(write_file_atomic(target, "new").has_value());
    EXPECT_EQ(mode_of(target), 0600u);
    const auto shared = m_dir / "shared.lua";
    ASSERT_TRUE(write_file_atomic(shared, "x", FileAccess::Shared).has_value());
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    // Shared files still obey the user's mask: 022 leaves 0644, 027 gives 0640.
    EXPECT_EQ(mode_of(shared), 0644u & ~umask);
}
#endif

TEST_F(AtomicFile, LimitedReadsRefuseLongerFilesAndTellMissingFromBroken) {
    const auto path = m_dir / "settings.json";
    std::ofstream(path) << "12345";
    // The limit is inclusive: five bytes pass at 5 and are refused at 4.
    EXPECT_EQ(read_file_limited(path, 5).value(), "12345");
    const auto long_one = read_file_limited(path, 4);
    ASSERT_FALSE(long_one.has_value());
    EXPECT_EQ(long_one.error().kind, ReadError::Kind::TooLarge);
    EXPECT_EQ(long_one.error().message, "larger than 4 bytes");
    EXPECT_EQ(read_file_limited(m_dir / "absent", 4).error().kind, ReadError::Kind::Missing);
    // A folder exists but cannot be read as a file, so it must come back as Failed; Missing is
    // kept for a path with nothing there.
    const auto folder = read_file_limited(m_dir, 4);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, ReadError::Kind::Failed);
    EXPECT_EQ(folder.error().message, test::a_folder_text());
}

#ifndef _WIN32
// Opening a pipe that has no writer normally blocks, and /dev/zero never ends. Links are followed,
// and what counts is the kind of file they lead to.
TEST_F(AtomicFile, LimitedReadsTakeOnlyRegularFilesAndNeverWaitForAPipe) {
    const auto toc = m_dir / "Brimvale.toc";
    std::ofstream(toc) << "## Version: 0.4.0\n";
    ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(toc, m_dir / "link-to-file");
    fs::create_symlink(m_dir / "pipe", m_dir / "link-to-pipe");
    fs::create_symlink("/dev/zero", m_dir / "link-to-zero");
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: refused as no regular file
    };
    const Case cases[] = {
        {"link-to-file", "## Version: 0.4.0\n"},
        {"link-to-zero", std::nullopt},
        {"pipe", std::nullopt},
        {"link-to-pipe", std::nullopt},
    };
    for (const Case& c : cases) {
        // Run under a time limit so that a blocking read fails this test instead of hanging the
        // whole run.
        const auto read =
            test::call_within(test::k_hang_limit, [path = m_dir / c.name] { return read_file_limited(path, 1024); });
        // The outer value says that the call came back in time, the inner one whether the file was
        // read.
        ASSERT_TRUE(read.has_value()) << c.name << ": the read did not return";
        if (c.text) {
            // On a failed read the fallback text is compared instead, so the mismatch is reported
            // without touching an absent value.
            EXPECT_EQ(read->value_or(ReadError{}.message), *c.text) << c.name;
            continue;
        }
        ASSERT_FALSE(read->has_value()) << c.name;
        EXPECT_EQ(read->error().kind, ReadError::Kind::Failed) << c.name;
        EXPECT_EQ(read->error().message, "not a regular file") << c.name;
    }
}
#endif

#ifdef _WIN32
TEST_F(AtomicFile, LimitedReadsRefuseDevicesAndNeverWaitForAPipe) {
    // The process id keeps test runs going on at the same time from claiming one pipe name.
    const std::wstring pipe_name = L"\\\\.\\pipe\\brimvale-read-" + std::to_wstring(GetCurrentProcessId());
    // Nothing is ever written to this end, so a reader that opened the pipe and waited for data
    // would not return.
    const HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                         4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const fs::path& path : {fs::path(L"NUL"), fs::path(pipe_name)}) {
        const auto read = test::call_within(test::k_hang_limit, [path] { return read_file_limited(path, 1024); });
        ASSERT_TRUE(read.has_value()) << path.string() << ": the read did not return";
        // A read that wrongly succeeds is turned into text too, so the failure shows how many
        // bytes came through.
        EXPECT_EQ(read->has_value() ? "read " + std::to_string(read->value().size()) + " bytes" : read->error().message,
                  "not a regular file")
            << path.string();
    }
    CloseHandle(pipe);
}
#endif

TEST_F(AtomicFile, ReadFileReportsMissingFiles) {
    const auto result = read_file(m_dir / "absent");
    ASSERT_FALSE(result.has_value());
    // read_file gives its error as plain text, unlike the limited read with its kinds.
    EXPECT_EQ(result.error(), test::missing_file_text());
}

}  // namespace
}  // namespace brimvale::base
