#include "companion/sync_state.h"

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
    EXPECT_EQ(sync_state_to_json(SyncState{}), "{\n  \"uploaded\": {},\n  \"encounters\": [],\n  \"active\": null\n}");

    testing::TempDir dir;
    EXPECT_EQ(SyncState::load(dir.path()), SyncState{});
    ASSERT_TRUE(SyncState::save(dir.path(), s).has_value());
    EXPECT_EQ(SyncState::load(dir.path()), s);
    std::ofstream(dir.path() / "sync-state.json") << R"({"uploaded": {"a": 1}})";
    EXPECT_EQ(SyncState::load(dir.path()), SyncState{});
}

}  // namespace
}  // namespace brimvale::companion
