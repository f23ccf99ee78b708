/*
 * Checks the update log and the saved auto-install setting by writing into a temporary folder and
 * comparing the exact file text. The log is given its folder, an echo callback and a clock, so the
 * tests can fix the time stamps. The two differ on failure: a log line that cannot be written is
 * dropped silently, while a failed save returns an error text. Loading the setting reports no
 * error either, and falls back to false.
 */
#include "update/auto_install.h"
#include "update/log.h"

#include "common/system_text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

#ifndef _WIN32
#include "common/bounded_call.h"
#include "common/non_regular.h"
#endif

namespace brimvale::update {
namespace {

using testing::read_text;
using testing::write_text;

// Both write() and the function from sink() end in the same file and echo. The echo gets the bare
// message, without time and tag. A line feed inside a message is kept, so its second line has no
// prefix.
TEST(UpdateLog, WritesTimeTagAndMessageAndEchoes) {
    testing::TempDir temp;
    std::vector<std::string> echoed;
    const UpdateLog log(temp.path(), [&](std::string_view m) { echoed.emplace_back(m); },
                        [] { return std::uint64_t{1765000000}; });
    log.write("first");
    log.sink()("two\nlines");
    EXPECT_EQ(read_text(temp.path() / "app.log"), "1765000000 [update] first\n1765000000 [update] two\nlines\n");
    EXPECT_EQ(echoed, (std::vector<std::string>{"first", "two\nlines"}));
}

TEST(UpdateLog, RotatesOncePastOneMebibyte) {
    testing::TempDir temp;
    const UpdateLog log(temp.path(), {}, [] { return std::uint64_t{5}; });
    const auto path = temp.path() / "app.log";
    const auto rotated = temp.path() / "app.log.1";

    write_text(path, std::string(k_log_rotate_bytes, 'a'));
    log.write("appended");
    // The added line is 20 bytes: "5 [update] " is 11, "appended" 8 and the line feed 1. A file
    // exactly at the limit is still appended to, so the size is compared before the write.
    EXPECT_EQ(std::filesystem::file_size(path), k_log_rotate_bytes + 20);
    EXPECT_FALSE(std::filesystem::exists(rotated));

    // An earlier rotated file is already there. The size check at the end shows that it was
    // replaced, not kept or added to.
    write_text(rotated, "older");
    write_text(path, std::string(k_log_rotate_bytes + 1, 'b'));
    log.write("fresh");
    EXPECT_EQ(read_text(path), "5 [update] fresh\n");
    EXPECT_EQ(std::filesystem::file_size(rotated), k_log_rotate_bytes + 1);
}

// Neither write() nor the constructor creates the folder, and the lost line must not throw.
TEST(UpdateLog, AMissingFolderIsNoError) {
    testing::TempDir temp;
    const UpdateLog log(temp.path() / "missing");
    log.write("lost");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
}

TEST(AutoInstall, SavesThePrettyForm) {
    testing::TempDir temp;
    ASSERT_TRUE(save_auto_install(temp.path(), true).has_value());
    EXPECT_EQ(read_text(temp.path() / "update.json"), "{\n  \"auto_install\": true\n}");
    EXPECT_TRUE(load_auto_install(temp.path()));
    ASSERT_TRUE(save_auto_install(temp.path(), false).has_value());
    EXPECT_FALSE(load_auto_install(temp.path()));
    EXPECT_EQ(save_auto_install(temp.path() / "missing", true).error(), test::missing_folder_text());
}

#ifndef _WIN32
TEST(AutoInstall, ASettingsFileThatIsNoRegularFileIsRefusedAtOnce) {
    for (const test::NonRegular& kind : test::k_non_regular) {
        testing::TempDir temp;
        kind.place(temp.path() / "update.json");
        // Opening something other than a regular file can block, so the save runs under a time
        // limit. The outer result is empty when the limit passes, and the inner one is the save's
        // own result.
        const auto saved =
            test::call_within(test::k_hang_limit, [folder = temp.path()] { return save_auto_install(folder, true); });
        ASSERT_TRUE(saved.has_value()) << kind.what << ": the save did not return";
        EXPECT_EQ(saved->has_value() ? "saved" : saved->error(), "not a regular file") << kind.what;
    }
}
#endif

TEST(AutoInstall, ReadsLeniently) {
    testing::TempDir temp;
    struct Case {
        std::string text;
        bool value;
    };
    // The setting is true only for one readable boolean true, by name or as the sole array
    // element. A string, a repeated field, trailing text or a second element gives false.
    const std::vector<Case> cases = {
        {R"({"auto_install":true})", true},
        {R"({"other":1,"auto_install":true,"more":[{}]})", true},
        {"[true]", true},
        {R"({"auto_install":"true"})", false},
        {R"({"auto_install":true,"auto_install":true})", false},
        {R"({})", false},
        {R"({"auto_install":true} x)", false},
        {"[true,true]", false},
        {"", false},
    };
    // No file has been written yet, which also counts as false.
    EXPECT_FALSE(load_auto_install(temp.path()));
    for (const auto& c : cases) {
        write_text(temp.path() / "update.json", c.text);
        EXPECT_EQ(load_auto_install(temp.path()), c.value) << c.text;
    }
}

}  // namespace
}  // namespace brimvale::update
