/*
 * Takes a SyncState through its three forms: the value, its JSON text and the sync-state.json file
 * of a folder. Texts are first parsed directly, then the exact written text is compared and sent
 * through save and load, and last an unusable file is followed through read and save. Load gives
 * an empty state for an absent or unusable file alike, while read also reports the path and the
 * reason.
 */
#include "companion/sync_state.h"

#include "base/atomic_file.h"

#include <fstream>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace brimvale::companion {
namespace {

TEST(SyncState, ReadingRules) {
    SyncState full;
    full.uploaded = {{"a/r/x", "f1"}, {"b/r/y", "f2"}};
    full.encounters = {"e2", "e1"};
    full.active = "a/r/x";
    SyncState only_active;
    only_active.active = "k";
    struct Case {
        std::string_view text;
        std::optional<SyncState> expected;
    };
    // Absent keys keep their defaults, a null "active" means none and unknown keys are skipped. A
    // value of the wrong type, a repeated key or text after the object rejects the whole text.
    const Case cases[] = {
        {R"({"uploaded": {"b/r/y": "f2", "a/r/x": "f1"}, "encounters": ["e2", "e1"], "active": "a/r/x"})", full},
        {R"({"active": "k"})", only_active},
        {R"({"active": null, "other": 1})", SyncState{}},
        {R"({"uploaded": {"a": 1}})", std::nullopt},
        {R"({"encounters": null})", std::nullopt},
        {R"({"active": "k", "active": "k"})", std::nullopt},
        {R"({} {})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_sync_state(c.text), c.expected) << c.text;
}

TEST(SyncState, WritesMapSortedAndRoundTripsThroughTheFolder) {
    SyncState s;
    s.uploaded = {{"z", "1"}, {"a", "2"}};
    s.encounters = {"kept"};
    EXPECT_EQ(sync_state_to_json(s),
              "{\n"
              "  \"uploaded\": {\n"
              "    \"a\": \"2\",\n"
              "    \"z\": \"1\"\n"
              "  },\n"
              "  \"encounters\": [\n"
              "    \"kept\"\n"
              "  ],\n"
              "  \"active\": null\n"
              "}");
    // An empty state still writes all three keys.
    EXPECT_EQ(sync_state_to_json(SyncState{}), "{\n  \"uploaded\": {},\n  \"encounters\": [],\n  \"active\": null\n}");

    testing::TempDir dir;
    // Nothing is saved yet, so this is the absent file.
    EXPECT_EQ(SyncState::load(dir.path()), SyncState{});
    ASSERT_TRUE(SyncState::save(dir.path(), s).has_value());
    EXPECT_EQ(SyncState::load(dir.path()), s);
    std::ofstream(dir.path() / "sync-state.json") << R"({"uploaded": {"a": 1}})";
    EXPECT_EQ(SyncState::load(dir.path()), SyncState{});
}

TEST(SyncState, ABrokenFileIsNamedAndKeptAsideByTheNextSave) {
    testing::TempDir dir;
    const auto file = dir.path() / "sync-state.json";
    std::ofstream(file) << R"({"uploaded": {"a": 1}})";
    const auto read = SyncState::read(dir.path());
    EXPECT_EQ(read.value, SyncState{});
    // Stops the test here if nothing is reported, because the next lines dereference it.
    ASSERT_TRUE(read.broken);
    EXPECT_EQ(read.broken->path, file);
    // The column is where the value of "uploaded" starts: its opening brace is character 14, while
    // the offending 1 is character 20.
    EXPECT_EQ(read.broken->reason, "\"uploaded\" has the wrong type at line 1 column 14");
    SyncState s;
    s.active = "k";
    ASSERT_TRUE(SyncState::save(dir.path(), s).has_value());
    // The unusable text must survive unchanged beside the new file.
    EXPECT_EQ(base::read_file(dir.path() / "sync-state.json.broken").value(), R"({"uploaded": {"a": 1}})");
    EXPECT_EQ(SyncState::read(dir.path()).value, s);
    EXPECT_FALSE(SyncState::read(dir.path()).broken);
}

}  // namespace
}  // namespace brimvale::companion
