/*
 * Tests the folder in which copies of uploads are kept. Numbered copies gather in the outbox
 * itself and are thinned out as new ones are written, while its `last` subfolder holds one copy
 * per character label, replaced on each write. Both kinds get their file names through the same
 * label cleaning. Times are passed in as fixed milliseconds, so names and ages are known exactly.
 */
#include "companion/outbox.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "temp_dir.h"

namespace brimvale::companion {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Lists one level only, so `last` counts as one name and its contents do not.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(Outbox, CleanFileLabel) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Letters, digits and `-` stay, and other characters become `_`. The replacement goes by
    // character, not by byte: four two-byte letters give four underscores, and one four-byte emoji
    // gives one.
    const Case cases[] = {
        {"retail-Realm-Name9", "retail-Realm-Name9"},
        {"a b", "a_b"},
        {"O'Neil.x_y", "O_Neil_x_y"},
        {"\xC3\x84\xC3\xB6\xC3\xBC\xC3\x9F", "____"},
        {"\xF0\x9F\x98\x80x", "_x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_file_label(c.in), c.out) << c.in;
}

TEST(Outbox, CopyNameAndContent) {
    testing::TempDir dir;
    const auto folder = outbox_dir(dir.path());
    const auto at = system_clock::time_point(milliseconds(1700000000123));
    const auto path = write_outbox_copy(folder, "state", "a b", "{\"x\":1}", at);
    ASSERT_TRUE(path.has_value());
    // The name is the time in milliseconds, the kind and the cleaned label, so `a b` appears as
    // `a_b`.
    EXPECT_EQ(path->filename(), "1700000000123-state-a_b.json");
    EXPECT_EQ(base::read_file(*path).value(), "{\"x\":1}");
}

TEST(Outbox, KeepsTheNewestFiftyJsonNames) {
    testing::TempDir dir;
    const auto folder = outbox_dir(dir.path());
    // These four entries must neither count toward the fifty nor be deleted. The extension is
    // matched in lower case, and a name that is just `.json` has no extension at all by the rules
    // of `std::filesystem`.
    fs::create_directories(folder / "last");
    std::ofstream(folder / "notes.txt") << "x";
    std::ofstream(folder / "0-upper.JSON") << "x";
    std::ofstream(folder / ".json") << "x";
    for (int i = 0; i < 49; ++i) {
        ASSERT_TRUE(write_outbox_copy(folder, "encounter", "p", "{}", system_clock::time_point(milliseconds(1000 + i))));
    }
    EXPECT_EQ(names_in(folder).size(), 49u + 4u);
    // This is the fiftieth copy, so the oldest one, 1000, still stays.
    ASSERT_TRUE(write_outbox_copy(folder, "encounter", "p", "{}", system_clock::time_point(milliseconds(2000))));
    EXPECT_TRUE(names_in(folder).contains("1000-encounter-p.json"));
    // The fifty-first copy pushes out 1000 and nothing else, which leaves 1001 to 1048, 2000 and
    // 2001: fifty copies and the four other entries.
    ASSERT_TRUE(write_outbox_copy(folder, "encounter", "p", "{}", system_clock::time_point(milliseconds(2001))));
    const auto names = names_in(folder);
    EXPECT_FALSE(names.contains("1000-encounter-p.json"));
    EXPECT_TRUE(names.contains("1001-encounter-p.json"));
    EXPECT_TRUE(names.contains("2001-encounter-p.json"));
    for (const char* kept : {"last", "notes.txt", "0-upper.JSON", ".json"}) EXPECT_TRUE(names.contains(kept)) << kept;
    EXPECT_EQ(names.size(), 50u + 4u);
}

TEST(Outbox, LastCopies) {
    testing::TempDir dir;
    const auto folder = outbox_dir(dir.path());
    EXPECT_EQ(read_last_copy_text(folder, "retail/Realm/Zo\xC3\xAB"), std::nullopt);
    ASSERT_TRUE(write_last_copy(folder, "retail/Realm/Zo\xC3\xAB", "{\"a\":1}"));
    // The slashes and the accented letter all become `_`, so different keys can share one file
    // name.
    EXPECT_TRUE(fs::exists(folder / "last" / "retail_Realm_Zo_.json"));
    EXPECT_EQ(read_last_copy_text(folder, "retail/Realm/Zo\xC3\xAB"), "{\"a\":1}");
    ASSERT_TRUE(write_last_copy(folder, "retail/Realm/Zo\xC3\xAB", "{\"a\":2}"));
    EXPECT_EQ(read_last_copy_text(folder, "retail/Realm/Zo\xC3\xAB"), "{\"a\":2}");
}

// Links and owner-only modes are the Linux side's; on Windows the profile's folder decides.
#ifndef _WIN32
TEST(Outbox, CopiesAreWrittenThroughNoPlantedLink) {
    testing::TempDir dir;
    const auto folder = outbox_dir(dir.path());
    fs::create_directories(folder / "last");
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "keep";
    // The three links lie where a write might follow them: at a temporary name, at the final name
    // of a last copy and at the name of a numbered copy. A write has to replace the link, or
    // `victim.txt` would be overwritten.
    fs::create_symlink(victim, folder / "last" / "a.tmp");
    fs::create_symlink(victim, folder / "last" / "b.json");
    fs::create_symlink(victim, folder / "5-state-c.json");
    ASSERT_TRUE(write_last_copy(folder, "a", "{}"));
    ASSERT_TRUE(write_last_copy(folder, "b", "{}"));
    ASSERT_TRUE(write_outbox_copy(folder, "state", "c", "{}", system_clock::time_point(milliseconds(5))));
    EXPECT_EQ(base::read_file(victim).value(), "keep");
    for (const auto& copy : {folder / "last" / "a.json", folder / "last" / "b.json", folder / "5-state-c.json"}) {
        // Checked before the mode, because `fs::status` follows links and would otherwise report
        // on the target.
        EXPECT_FALSE(fs::is_symlink(copy)) << copy;
        EXPECT_EQ(base::read_file(copy).value(), "{}") << copy;
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
}
#endif

}  // namespace
}  // namespace brimvale::companion
