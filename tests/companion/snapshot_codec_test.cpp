/*
 * Tests the JSON form of a snapshot in both directions. Text that was written must read back to an
 * equal snapshot, and the fixture must come out byte for byte, which fixes member order and number
 * format as well. The refused texts pin down the full message with its line and column. The small
 * builders put one odd member into an otherwise valid object, so the reported columns can be
 * counted from a known length.
 */
#include "companion/snapshot_codec.h"
#include "json/value.h"
#include "test_paths.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brimvale::companion {
namespace {

using snapshot::Snapshot;

std::string full_text() {
    // Opened in binary so that no line ending is changed on Windows, since the text is compared
    // exactly.
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/snapshot.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The required fields only; `rest` adds members before the closing brace.
std::string minimal_text(std::string_view rest = "") {
    return std::string(R"({"capturedAt":1,"flavor":"retail","character":{"name":"A","realm":"B","level":1})") +
           std::string(rest) + "}";
}

std::string error_of(std::string_view text) {
    auto read = snapshot_from_json(text);
    // The marker for a good read matches none of the expected messages, so a text that is accepted
    // by mistake fails its case.
    return read ? "(read)" : read.error();
}

// `levels` arrays and objects deep, the snapshot object counted, nested in a held JSON value.
std::string nested(std::size_t levels) {
    const std::size_t arrays = levels - 2;
    return minimal_text(R"(,"leveling":{"restState":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}");
}

TEST(SnapshotCodec, RoundTripsEveryField) {
    const std::string text = full_text();
    auto read = snapshot_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->zone->x, 0.4523);
    EXPECT_EQ(read->average_item_level, 612.5);
    EXPECT_EQ(snapshot_to_json(*read), text);
    EXPECT_TRUE(text.starts_with(R"({"schemaVersion":)"));
}

TEST(SnapshotCodec, RoundTripsAnEmptySnapshot) {
    Snapshot empty;
    // Optional records such as `zone` and `leveling` are left out when unset, while the
    // character's unset faction, race and class are written as null.
    const std::string text = snapshot_to_json(empty);
    EXPECT_EQ(text,
              R"({"schemaVersion":0,"capturedAt":0,"addonVersion":"","interface":0,"flavor":"","character":{"name":"",)"
              R"("realm":"","faction":null,"race":null,"class":null,"level":0},"xp":{"current":0,"max":0,"rested":0},)"
              R"("money":0,"completedQuests":[],"questLog":[],"professions":[],"reputations":[],"bags":[],)"
              R"("flightPaths":[],"gear":[]})");
    auto read = snapshot_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, empty);
}

TEST(SnapshotCodec, ReadsWhitespaceAroundTheValueAndListsByTheLenientRule) {
    auto spaced = snapshot_from_json(" \t\r\n" + minimal_text() + "\r\n\t ");
    ASSERT_TRUE(spaced.has_value()) << spaced.error();

    // A list keeps its order and its duplicates, null reads as an empty list, and an object is
    // read as a list in the order of its keys, so `1` comes before `2`. Inside a quest the later
    // of two equal members wins, whereas a snapshot field given twice is refused.
    auto lists = snapshot_from_json(minimal_text(
        R"(,"completedQuests":[5,3,5],"bags":null,"flightPaths":{"2":{"name":"Two"},"1":{"name":"One"}},)"
        R"("questLog":[{"id":1,"title":"First","title":"Later"}])"));
    ASSERT_TRUE(lists.has_value()) << lists.error();
    EXPECT_EQ(lists->completed_quests, (std::vector<std::uint32_t>{5, 3, 5}));
    EXPECT_TRUE(lists->bags.empty());
    ASSERT_EQ(lists->flight_paths.size(), 2u);
    EXPECT_EQ(lists->flight_paths[0].name, "One");
    EXPECT_EQ(lists->flight_paths[1].name, "Two");
    ASSERT_EQ(lists->quest_log.size(), 1u);
    EXPECT_EQ(lists->quest_log[0].title, "Later");

    auto deep = snapshot_from_json(nested(128));
    EXPECT_TRUE(deep.has_value()) << deep.error();
}

TEST(SnapshotCodec, ReadsBackTheDeepestSnapshotItWrites) {
    // 128 levels: the snapshot, its leveling record and 126 arrays held in it.
    json::Value held{json::Array{}};
    // Starts from one empty array and wraps it 125 times, which makes 126.
    for (int level = 1; level < 126; ++level) held = json::Value(json::Array{std::move(held)});
    Snapshot deep;
    deep.leveling.emplace();
    deep.leveling->rest_state = std::move(held);
    const std::string text = snapshot_to_json(deep);
    ASSERT_NE(text.find(std::string(126, '[') + std::string(126, ']')), std::string::npos);
    auto read = snapshot_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, deep);
}

TEST(SnapshotCodec, RefusedTexts) {
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    const std::string m = minimal_text();
    // At the end of the text the column is one past the last byte: 40 bytes give column 41. An
    // error inside a list is reported just after the whole list, not at the element, so `[1,1.5]`
    // at columns 100 to 106 gives 107.
    const std::vector<Case> cases = {
        {"empty", "", "EOF while parsing a value at line 1 column 1"},
        {"whitespace only", " \n ", "EOF while parsing a value at line 2 column 2"},
        {"letter after the object", m + "x", "trailing characters at line 1 column 82"},
        {"second object", m + " {}", "trailing characters at line 1 column 83"},
        {"byte-order mark", "\xEF\xBB\xBF" + m, "expected value at line 1 column 1"},
        {"cut short", m.substr(0, 40), "EOF while parsing a string at line 1 column 41"},
        {"129 levels", nested(129), "recursion limit exceeded at line 1 column 232"},
        {"129 levels inside a list", minimal_text(R"(,"xpHistory":)" + std::string(128, '[') + std::string(128, ']')),
         "recursion limit exceeded at line 1 column 221"},
        {"list as a number", minimal_text(R"(,"bags":5)"), "expected a list, got 5 at line 1 column 90"},
        {"duplicate snapshot field", R"({"flavor":"a","flavor":"b"})", "duplicate field `flavor` at line 1 column 24"},
        {"fractional quest id", minimal_text(R"(,"completedQuests":[1,1.5])"),
         "invalid type: floating point `1.5`, expected u32 at line 1 column 107"},
        {"negative quest id", minimal_text(R"(,"completedQuests":[-1])"),
         "invalid value: integer `-1`, expected u32 at line 1 column 104"},
        {"bar addon number", minimal_text(R"(,"actionBars":{"barAddons":[7]})"),
         "invalid type: integer `7`, expected a string at line 1 column 111"},
        {"quest as a number", minimal_text(R"(,"questLog":[3])"),
         "invalid type: integer `3`, expected struct Quest at line 1 column 96"},
        {"missing character", R"({"capturedAt":1,"flavor":"retail"})", "missing field `character` at line 1 column 35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.text), c.error);
    }
}

}  // namespace
}  // namespace brimvale::companion
