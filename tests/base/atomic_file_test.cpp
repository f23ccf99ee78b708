#include "base/atomic_file.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace brimvale::base {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("brimvale-base-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(AtomicFile, ReplacesTargetThroughTmpSibling) {
    const auto target = m_dir / "companion.json";
    ASSERT_TRUE(write_file_atomic(target, "old").has_value());
    ASSERT_TRUE(write_file_atomic(target, "new contents").has_value());
    EXPECT_EQ(read_file(target).value(), "new contents");
    EXPECT_FALSE(fs::exists(m_dir / "companion.tmp"));
}

TEST_F(AtomicFile, FailuresNameTheStepAndKeepTheTarget) {
    const auto target = m_dir / "keep.json";
    ASSERT_TRUE(write_file_atomic(target, "kept").has_value());

    const auto missing = write_file_atomic(target, "x", m_dir / "no-such-dir" / "t.tmp");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().step, FileError::Step::Create);
    EXPECT_EQ(missing.error().message, "No such file or directory");

    // Renaming a file over a non-empty folder fails after the write.
    const auto folder = m_dir / "folder";
    fs::create_directories(folder / "inside");
    const auto rename = write_file_atomic(folder, "x", m_dir / "folder.tmp");
    ASSERT_FALSE(rename.has_value());
    EXPECT_EQ(rename.error().step, FileError::Step::Rename);
    EXPECT_FALSE(fs::exists(m_dir / "folder.tmp"));
    EXPECT_EQ(read_file(target).value(), "kept");
}

TEST_F(AtomicFile, ReadFileReportsMissingFiles) {
    const auto result = read_file(m_dir / "absent");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "No such file or directory");
}

}  // namespace
}  // namespace brimvale::base
