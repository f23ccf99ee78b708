/*
 * Checks how JSON is turned into the snapshot records and written back. Input takes one of two
 * routes, through a parsed json::Value or straight from the text, and both end in record_to_json
 * or in an error message, so a plain string comparison covers successes and failures alike. The
 * tables cover defaults, positional arrays, wrong types and ranges, and a separate one says where
 * the two routes are meant to differ. The last test covers the small helpers for field keys,
 * optional values and snapshot ordering.
 */
#include "snapshot/records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "json/reader.h"
#include "snapshot/key.h"
#include "snapshot/reading.h"
#include "snapshot/writing.h"
#include "test_paths.h"

namespace brimvale::snapshot {
namespace {

// Opened in binary so that no line ending is translated, which the byte-for-byte comparison
// depends on. A file that cannot be opened gives an empty string, so the caller has to check for
// that.
std::string read_fixture(const char* name) {
    std::ifstream file(std::string(BRIMVALE_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reads R from the JSON value of `text` and writes it again; an error gives its text.
template <typename R>
std::string through_value(std::string_view text) {
    // The whole text becomes a value before the record sees any of it. The "parse: " prefix keeps
    // malformed JSON apart from a well-formed value that does not fit R.
    auto value = json::parse(text);
    if (!value) return "parse: " + value.error().to_string();
    auto record = read_record_value<R>(std::move(*value));
    if (!record) return record.error();
    return record_to_json(*record);
}

// Reads R straight from `text`; an error gives its reason without the position.
template <typename R>
std::string through_text(std::string_view text) {
    // On this route faults come up in the order they are written. Only the message is returned,
    // without line and column, so that it can be compared with what through_value gives.
    auto record = json::record_from_text<R>(text);
    if (!record) return record.error().message;
    return record_to_json(*record);
}

using Rewrite = std::string (*)(std::string_view);

// Holding a function pointer lets one table mix record types and both routes. The texts are plain
// pointers that own nothing, so a row built from a std::string needs that string to outlive the
// table.
struct Case {
    Rewrite rewrite;
    const char* input;
    const char* output;  // the written record, or the error text
};

void check(const Case& c) {
    EXPECT_EQ(c.rewrite(c.input), c.output) << c.input;
}

TEST(SnapshotRecords, GoldenSnapshotRoundTripsByteForByte) {
    const std::string golden = read_fixture("full.json");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(through_value<Snapshot>(golden), golden);
    EXPECT_EQ(through_text<Snapshot>(golden), golden);

    // The text comparisons cannot tell whether a value landed in the right member, so a few are
    // looked at directly.
    auto from_text = json::record_from_text<Snapshot>(golden);
    ASSERT_TRUE(from_text);
    EXPECT_EQ(from_text->zone->x, 0.4523);
    EXPECT_EQ(from_text->character.class_name, "Priest");
    // War mode is kept as free-form JSON, so it is compared with a parsed value and not member by
    // member.
    EXPECT_EQ(from_text->leveling->war_mode, json::parse(R"({"active":false,"desired":true})").value());
    // Both routes must build equal records, not merely ones that print alike.
    EXPECT_EQ(*read_record_value<Snapshot>(std::move(*json::parse(golden))), *from_text);
}

TEST(SnapshotRecords, MinimalSnapshotBytes) {
    // Holds just a capture time, a flavor and a character with name, realm and level, which is
    // enough for a snapshot. The numbers, texts and lists left out fall back to zero or empty.
    const char* minimal = R"({"capturedAt":0,"flavor":"retail","character":{"name":"N","realm":"R","level":1}})";
    // Two kinds of absence show here: faction, race and class are written as null, while spec,
    // zone, bind and averageItemLevel are left out entirely. Turning one kind into the other
    // changes the written bytes.
    const char* written =
        R"({"schemaVersion":0,"capturedAt":0,"addonVersion":"","interface":0,"flavor":"retail",)"
        R"("character":{"name":"N","realm":"R","faction":null,"race":null,"class":null,"level":1},)"
        R"("xp":{"current":0,"max":0,"rested":0},"money":0,"completedQuests":[],"questLog":[],"professions":[],)"
        R"("reputations":[],"bags":[],"flightPaths":[],"gear":[]})";
    EXPECT_EQ(through_value<Snapshot>(minimal), written);
    EXPECT_EQ(through_text<Snapshot>(minimal), written);
    // Optional fields given as null are absent and left out; keys come out in declaration order.
    EXPECT_EQ(through_value<Snapshot>(
                  R"({"assisted":null,"spellbook":null,"leveling":null,"actionBars":null,"averageItemLevel":null,)"
                  R"("bind":null,"zone":null,"region":null,"questLog":null,"unknown":[1],"character":)"
                  R"({"name":"N","realm":"R","level":1},"flavor":"retail","capturedAt":0,"schemaVersion":0})"),
              written);
}

// Apart from one row that expects an error, the expected side shows the normal form of a record,
// with defaults filled in and unknown keys dropped. Input may name its members in an object or
// give them by position in an array, where [7,2] is a BagItem with itemId 7 and count 2.
TEST(SnapshotRecords, WrittenForms) {
    // An object where a list is expected gives its values by ascending key, so {"2":7,"1":3}
    // becomes [3,7]; an empty object or null gives an empty list. An integer given for a
    // floating-point member is widened, so 250 is written as 250.0. Key matching is
    // case-sensitive, so a Character's "Name" is ignored next to "name". Values at the edge of
    // their range, such as level 4294967295, standing -2147483648 and quality 255, must pass
    // unchanged.
    const Case cases[] = {
        {through_value<Snapshot>,
         R"({"capturedAt":1,"flavor":"f","character":["n","r",null,null,null,null,2],"averageItemLevel":250,)"
         R"("spells":[{"id":1}],"xpHistory":[[1,2,3,4]]})",
         R"({"schemaVersion":0,"capturedAt":1,"addonVersion":"","interface":0,"flavor":"f","character":{"name":"n",)"
         R"("realm":"r","faction":null,"race":null,"class":null,"level":2},"xp":{"current":0,"max":0,"rested":0},)"
         R"("money":0,"completedQuests":[],"questLog":[],"professions":[],"reputations":[],"bags":[],)"
         R"("flightPaths":[],"gear":[],"averageItemLevel":250.0,"spells":[{"id":1}],)"
         R"("xpHistory":[{"t":1,"l":2,"x":3,"m":4,"r":0}]})"},
        {through_value<Snapshot>,
         R"([0,1,"","",)"
         R"(0,null,{"name":"n","realm":"r","level":2},[1,2,3],5,null,null,{"2":7,"1":3}])",
         "invalid type: string \"\", expected u32"},
        {through_value<Snapshot>,
         R"([0,1,"",0,"f",null,{"name":"n","realm":"r","level":2},[1,2,3],5,null,null,{"2":7,"1":3}])",
         R"({"schemaVersion":0,"capturedAt":1,"addonVersion":"","interface":0,"flavor":"f","character":{"name":"n",)"
         R"("realm":"r","faction":null,"race":null,"class":null,"level":2},"xp":{"current":1,"max":2,"rested":3},)"
         R"("money":5,"completedQuests":[3,7],"questLog":[],"professions":[],"reputations":[],"bags":[],)"
         R"("flightPaths":[],"gear":[]})"},
        {through_value<Character>, R"({"name":"a","Name":"b","realm":"r","level":0})",
         R"({"name":"a","realm":"r","faction":null,"race":null,"class":null,"level":0})"},
        {through_value<Character>, R"({"name":"a","realm":"r","spec":"s","level":4294967295})",
         R"({"name":"a","realm":"r","faction":null,"race":null,"class":null,"spec":"s","level":4294967295})"},
        {through_value<Zone>, R"({"zone":"z"})", R"({"zone":"z","subZone":null,"mapId":null,"x":null,"y":null})"},
        {through_value<Zone>, R"(["",null,1,0,0.25])", R"({"zone":"","subZone":null,"mapId":1,"x":0.0,"y":0.25})"},
        {through_value<Quest>, R"({"id":1,"title":"t"})",
         R"({"id":1,"title":"t","level":null,"complete":false,"objectives":[]})"},
        {through_value<Quest>, R"([1,"t",null])", R"({"id":1,"title":"t","level":null,"complete":false,"objectives":[]})"},
        {through_value<Quest>, R"({"id":1,"title":"t","level":-1,"objectives":{},"waypoint":null})",
         R"({"id":1,"title":"t","level":-1,"complete":false,"objectives":[]})"},
        {through_value<QuestWaypoint>, R"({"mapId":1,"x":45,"y":2.5})",
         R"({"mapId":1,"zone":null,"x":45.0,"y":2.5,"turnIn":false})"},
        {through_value<QuestWaypoint>, R"([1,null,2,3])", R"({"mapId":1,"zone":null,"x":2.0,"y":3.0,"turnIn":false})"},
        {through_value<Objective>, R"({"text":"a"})",
         R"({"text":"a","type":null,"have":null,"need":null,"finished":false})"},
        {through_value<Objective>, R"(["a",null,1,2])", R"({"text":"a","type":null,"have":1,"need":2,"finished":false})"},
        {through_value<Profession>, R"({"name":"M","rank":-5,"max":1})",
         R"({"name":"M","rank":-5,"max":1,"category":null,"isProfession":false})"},
        {through_value<Reputation>, R"({"name":"n","standing":-2147483648,"value":1,"min":0,"max":2})",
         R"({"id":null,"name":"n","standing":-2147483648,"value":1,"min":0,"max":2})"},
        {through_value<BagItem>, "[7,2]", R"({"itemId":7,"count":2})"},
        {through_value<FlightPath>, R"({"name":"n"})", R"({"id":null,"name":"n"})"},
        {through_value<GearItem>, R"({"slot":"HEAD","itemId":1,"enchantId":null})",
         R"({"slot":"HEAD","itemId":1,"name":null,"ilvl":null,"quality":null})"},
        {through_value<GearItem>, R"(["HEAD",1,null,null,255])",
         R"({"slot":"HEAD","itemId":1,"name":null,"ilvl":null,"quality":255})"},
        {through_value<ActionSlot>, R"({"slot":13,"type":"spell"})", R"({"slot":13,"bar":"","button":0,"type":"spell"})"},
        {through_value<ActionSlot>, R"({"key":"1","type":"spell","id":null,"button":2,"bar":"main","slot":61})",
         R"({"slot":61,"bar":"main","button":2,"type":"spell","key":"1"})"},
        {through_value<ActionSlot>, R"([61,"bottomLeft",1,"item"])",
         R"({"slot":61,"bar":"bottomLeft","button":1,"type":"item"})"},
        {through_value<ActionBars>, "{}",
         R"({"slots":[],"barAddons":[],"clickCast":{"unboundUsed":0,"filled":0,"likely":false,"clique":false}})"},
        {through_value<ActionBars>, R"({"slots":null,"barAddons":{"2":"b","1":"a"}})",
         R"({"slots":[],"barAddons":["a","b"],"clickCast":{"unboundUsed":0,"filled":0,"likely":false,"clique":false}})"},
        {through_value<ActionBars>, "[[]]",
         R"({"slots":[],"barAddons":[],"clickCast":{"unboundUsed":0,"filled":0,"likely":false,"clique":false}})"},
        {through_value<ClickCast>, "[3,5]", R"({"unboundUsed":3,"filled":5,"likely":false,"clique":false})"},
        {through_value<ClickCast>, R"({"unboundUsed":2})", R"({"unboundUsed":2,"filled":0,"likely":false,"clique":false})"},
        {through_value<Spell>, R"({"id":-5})", R"({"id":-5})"},
        {through_value<Spell>, "[133,null]", R"({"id":133})"},
        {through_value<Spell>, R"([133,"x"])", R"({"id":133,"name":"x"})"},
        {through_value<XpSample>, "[1,2,3,4]", R"({"t":1,"l":2,"x":3,"m":4,"r":0})"},
        {through_value<Heirloom>, R"({"slot":"N","itemId":-5,"upgradeLevel":null})",
         R"({"slot":"N","itemId":-5,"bonusIds":[]})"},
        {through_value<Heirloom>, R"(["N",5,[3,1,2]])", R"({"slot":"N","itemId":5,"bonusIds":[3,1,2]})"},
        {through_value<Leveling>, "{}", R"({"restedXp":0,"resting":false,"heirlooms":[]})"},
        {through_value<Leveling>, "[]", R"({"restedXp":0,"resting":false,"heirlooms":[]})"},
        {through_value<Leveling>,
         R"({"warMode":null,"lfg":{},"restState":{"name":"n","id":1},"zoneLevels":[5,"x"],"partySync":true,"heirlooms":null})",
         R"({"restedXp":0,"resting":false,"restState":{"id":1,"name":"n"},"partySync":true,"zoneLevels":[5,"x"],)"
         R"("lfg":{},"heirlooms":[]})"},
        {through_value<BookSpell>, R"([5,"x"])", R"({"id":5,"name":"x"})"},
        {through_value<Talents>, "{}", "{}"},
        {through_value<Spellbook>, "[]", R"({"known":[],"future":[]})"},
        {through_value<Spellbook>, R"({"talents":null,"specId":3})", R"({"known":[],"future":[],"specId":3})"},
        {through_value<Assisted>, R"({"rotation":{}})", R"({"rotation":[],"usage":[]})"},
        {through_value<AssistRun>, "[1,2]", R"({"from":1,"to":2,"casts":0})"},
    };
    // Rows with short arrays rely on the trailing members having defaults: "[3,5]" sets the two
    // counts of a ClickCast and leaves both flags false. "[[]]" is an ActionBars whose first
    // element, the slots, is an empty list.
    for (const Case& c : cases) check(c);
}

// For an array that is too short, the length in the message need not be the length of the input.
// Missing elements with a default are skipped, and the number is the zero-based position of the
// first one that has none. For "[0,1]" positions 2 and 3 are filled in and position 4, the flavor,
// is missing, so the error says 4. An empty Snapshot array says 1, since position 0 has a default
// and the capture time does not.
TEST(SnapshotRecords, ArrayLengths) {
    // Positions 0 to 10 of a Snapshot. A null at the end is not the same as nothing: without
    // position 10 the array is refused, although an object may leave that member out.
    const std::string snapshot_prefix = R"(0,1,"",0,"f",null,{"name":"n","realm":"r","level":1},[0,0,0],0,null,null)";
    std::string elements_26 = snapshot_prefix;
    // Adds 15 nulls to the 11 elements, for 26 in all, one more than a Snapshot has. Null is
    // accepted at positions 11 to 24, so the length is the only fault.
    for (int i = 11; i < 26; ++i) elements_26 += ",null";
    const std::string snapshot_26 = "[" + elements_26 + "]";
    const std::string snapshot_10 = R"([0,1,"",0,"f",null,{"name":"n","realm":"r","level":1},[0,0,0],0,null])";
    // The two routes find surplus elements differently. The value route names the size of the
    // array, 26 for the long Snapshot and 5 for a ClickCast of four members, while the text route
    // stops after the last member and reports "trailing characters". A wrong type in an early
    // element wins over a missing later one: the Reputation ["x",1,2] fails on "x" as its id and
    // not on its length.
    const Case cases[] = {
        {through_value<Snapshot>, "[]", "invalid length 1, expected struct Snapshot with 25 elements"},
        {through_value<Snapshot>, "[0,1]", "invalid length 4, expected struct Snapshot with 25 elements"},
        {through_value<Snapshot>, R"([0,1,""])", "invalid length 4, expected struct Snapshot with 25 elements"},
        {through_value<Snapshot>, snapshot_10.c_str(), "invalid length 10, expected struct Snapshot with 25 elements"},
        {through_value<Snapshot>, snapshot_26.c_str(), "invalid length 26, expected fewer elements in array"},
        {through_text<Snapshot>, snapshot_26.c_str(), "trailing characters"},
        {through_value<Character>, R"(["n","r",null,null,null])",
         "invalid length 6, expected struct Character with 7 elements"},
        {through_value<Character>, R"(["n","r",null,null,null,null])",
         "invalid length 6, expected struct Character with 7 elements"},
        {through_value<Xp>, "[1,2]", "invalid length 2, expected struct Xp with 3 elements"},
        {through_value<Zone>, R"(["z",null,null,null])", "invalid length 4, expected struct Zone with 5 elements"},
        {through_value<Quest>, R"([1,"t"])", "invalid length 2, expected struct Quest with 9 elements"},
        {through_value<QuestWaypoint>, "[1,null,2]", "invalid length 3, expected struct QuestWaypoint with 6 elements"},
        {through_value<Objective>, R"(["a",null,1])", "invalid length 3, expected struct Objective with 5 elements"},
        {through_value<Profession>, R"(["a",1,2])", "invalid length 3, expected struct Profession with 5 elements"},
        {through_value<Reputation>, R"(["x",1,2])", R"(invalid type: string "x", expected u32)"},
        {through_value<Reputation>, R"([1,"n",1,2,3])", "invalid length 5, expected struct Reputation with 6 elements"},
        {through_value<BagItem>, "[1]", "invalid length 1, expected struct BagItem with 2 elements"},
        {through_value<FlightPath>, "[1]", "invalid length 1, expected struct FlightPath with 2 elements"},
        {through_value<GearItem>, R"(["HEAD",1,null,null])", "invalid length 4, expected struct GearItem with 6 elements"},
        {through_value<ActionSlot>, "[]", "invalid length 0, expected struct ActionSlot with 9 elements"},
        {through_value<ActionSlot>, "[61]", "invalid length 3, expected struct ActionSlot with 9 elements"},
        {through_value<ActionSlot>, R"([61,"bottomLeft"])", "invalid length 3, expected struct ActionSlot with 9 elements"},
        {through_value<ActionSlot>, R"([61,"bottomLeft",1])", "invalid length 3, expected struct ActionSlot with 9 elements"},
        {through_value<ClickCast>, "[1,2,true,false,5]", "invalid length 5, expected fewer elements in array"},
        {through_text<ClickCast>, "[1,2,true,false,5]", "trailing characters"},
        {through_value<Spell>, "[]", "invalid length 0, expected struct Spell with 2 elements"},
        {through_value<Spell>, "[true]", "invalid type: boolean `true`, expected i64"},
        {through_value<XpSample>, "[1,2,3]", "invalid length 3, expected struct XpSample with 5 elements"},
        {through_value<Heirloom>, R"(["N"])", "invalid length 1, expected struct Heirloom with 4 elements"},
        {through_value<BookSpell>, "[]", "invalid length 0, expected struct BookSpell with 5 elements"},
        {through_value<AssistRun>, "[1]", "invalid length 1, expected struct AssistRun with 3 elements"},
    };
    // Members that may be null still need their place in an array: the Quest [1,"t"] fails at
    // position 2, the level, while [1,"t",null] is accepted in the test above.
    for (const Case& c : cases) check(c);
}

// A number of the right kind but out of range is an "invalid value"; one of the wrong kind is an
// "invalid type". So -1 and 4294967296, which is 2 to the power 32, are bad values for a u32,
// while 1.0 is a bad type although it is whole. Null passes for an optional member or a list, but
// for xp, money or a flag it is a type error.
TEST(SnapshotRecords, ReadErrors) {
    // Enough for a valid snapshot, so that the member a row adds is the only thing wrong with it.
    const std::string base = R"("capturedAt":1,"flavor":"f","character":{"name":"n","realm":"r","level":1})";
    const auto with = [&](const char* member) { return "{" + base + "," + member + "}"; };
    // Missing members are noticed only after those present have been read, so {"money":"x"}
    // complains about the money and not about the absent capture time. Keys of an object read as a
    // list are ordered as numbers: {"10":"a","9":"b"} fails on "b", whereas in text order "10"
    // would come first and "a" would be named. A key in the wrong case counts as unknown, so
    // "itemid" ends in a missing itemId.
    const std::string cases_text[][2] = {
        {"{}", "missing field `capturedAt`"},
        {R"({"capturedAt":1})", "missing field `flavor`"},
        {R"({"CapturedAt":1,"flavor":"f","character":{"name":"n","realm":"r","level":1}})", "missing field `capturedAt`"},
        {R"({"capturedAt":1,"flavor":"f","character":{"realm":"r","level":1}})", "missing field `name`"},
        {R"({"capturedAt":1,"flavor":"f","character":{"name":"n","level":1}})", "missing field `realm`"},
        {with(R"("xp":{"current":1,"max":2})"), "missing field `rested`"},
        {with(R"("xp":null)"), "invalid type: null, expected struct Xp"},
        {with(R"("money":null)"), "invalid type: null, expected i64"},
        {R"({"flavor":null})", "invalid type: null, expected a string"},
        {with(R"("zone":"x")"), R"(invalid type: string "x", expected struct Zone)"},
        {with(R"("zone":{"x":1})"), "missing field `zone`"},
        {with(R"("actionBars":{"clickCast":null})"), "invalid type: null, expected struct ClickCast"},
        {with(R"("actionBars":{"clickCast":{"likely":1}})"), "invalid type: integer `1`, expected a boolean"},
        {with(R"("actionBars":{"slots":[{"slot":1,"bar":null,"type":"spell"}]})"),
         "invalid type: null, expected a string"},
        {with(R"("actionBars":{"barAddons":[7]})"), "invalid type: integer `7`, expected a string"},
        {with(R"("schemaVersion":1.0)"), "invalid type: floating point `1.0`, expected u32"},
        {with(R"("schemaVersion":-1)"), "invalid value: integer `-1`, expected u32"},
        {with(R"("interface":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
        {with(R"("money":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
        {with(R"("money":"5")"), R"(invalid type: string "5", expected i64)"},
        {with(R"("averageItemLevel":"x")"), R"(invalid type: string "x", expected f64)"},
        {with(R"("averageItemLevel":true)"), "invalid type: boolean `true`, expected f64"},
        {with(R"("completedQuests":[1,-1])"), "invalid value: integer `-1`, expected u32"},
        {with(R"("completedQuests":[1,null,3])"), "invalid type: null, expected u32"},
        {with(R"("completedQuests":[1,1.5])"), "invalid type: floating point `1.5`, expected u32"},
        {with(R"("completedQuests":5)"), "expected a list, got 5"},
        {with(R"("completedQuests":"abc")"), R"(expected a list, got "abc")"},
        {with(R"("questLog":[5])"), "invalid type: integer `5`, expected struct Quest"},
        {with(R"("questLog":[{"id":1,"title":"t","complete":null}])"), "invalid type: null, expected a boolean"},
        {with(R"("questLog":[{"id":1,"title":"t","level":12.0}])"), "invalid type: floating point `12.0`, expected i32"},
        {with(R"("questLog":[{"title":5}])"), "invalid type: integer `5`, expected a string"},
        {with(R"("questLog":[{"id":1,"ID":2}])"), "missing field `title`"},
        {with(R"("questLog":[{"id":1,"title":"t","waypoint":{}}])"), "missing field `mapId`"},
        {with(R"("questLog":[{"id":1,"title":"t","waypoint":{"mapId":1,"x":1}}])"), "missing field `y`"},
        {with(R"("questLog":[{"id":1,"title":"t","waypoint":5}])"), "invalid type: integer `5`, expected struct QuestWaypoint"},
        {with(R"("questLog":[{"id":1,"title":"t","objectives":[{"text":"a","have":1.0}]}])"),
         "invalid type: floating point `1.0`, expected i64"},
        {with(R"("gear":[{"slot":"HEAD","itemId":1,"quality":300}])"), "invalid value: integer `300`, expected u8"},
        {with(R"("gear":[{"slot":"HEAD","itemid":1}])"), "missing field `itemId`"},
        {with(R"("reputations":[{"name":"n","value":1,"min":0,"max":2}])"), "missing field `standing`"},
        {with(R"("reputations":[{"name":"n","standing":2147483648,"value":1,"min":0,"max":2}])"),
         "invalid value: integer `2147483648`, expected i32"},
        {with(R"("bags":[[1,-1]])"), "invalid value: integer `-1`, expected u32"},
        {with(R"("spells":[{"id":133.0}])"), "invalid type: floating point `133.0`, expected i64"},
        {with(R"("spells":[{"name":"x"}])"), "missing field `id`"},
        {with(R"("xpHistory":[{"t":1,"l":-1,"x":0,"m":0}])"), "invalid value: integer `-1`, expected u32"},
        {with(R"("xpHistory":[{"t":1,"l":1,"x":0}])"), "missing field `m`"},
        {with(R"("leveling":{"heirlooms":[{"slot":5,"itemId":1}]})"), "invalid type: integer `5`, expected a string"},
        {with(R"("leveling":{"resting":null})"), "invalid type: null, expected a boolean"},
        {with(R"("spellbook":{"known":[{"id":1,"rank":4294967296}]})"),
         "invalid value: integer `4294967296`, expected u32"},
        {with(R"("assisted":{"usage":[{"from":1}]})"), "missing field `to`"},
        {with(R"("assisted":{"usage":[[1]]})"), "invalid length 1, expected struct AssistRun with 3 elements"},
        // Several faults: the smaller key in a value.
        {with(R"("completedQuests":{"10":"a","9":"b"})"), R"(invalid type: string "b", expected u32)"},
        {R"({"money":"x"})", R"(invalid type: string "x", expected i64)"},
        {"null", "invalid type: null, expected struct Snapshot"},
        {"true", "invalid type: boolean `true`, expected struct Snapshot"},
        {"5", "invalid type: integer `5`, expected struct Snapshot"},
        {R"("s")", R"(invalid type: string "s", expected struct Snapshot)"},
    };
    for (const auto& [input, error] : cases_text) {
        EXPECT_EQ(through_value<Snapshot>(input), error) << input;
        EXPECT_EQ(through_text<Snapshot>(input), error) << input;
    }
}

// Text is read in the order written, a value in the order of its sorted keys: with xp "a" written
// before money "b", the text route stops at xp and the value route at money. The text route also
// refuses a known member that is repeated in the snapshot or in its leveling record, while for a
// repeated unknown key the routes must agree.
TEST(SnapshotRecords, TextAndValueReportDifferently) {
    const std::string base = R"("capturedAt":1,"flavor":"f","character":{"name":"n","realm":"r","level":1})";
    // A null from_text means that the text route must give the same result as the value route. A
    // null from_value leaves the value route's result without an expectation of its own.
    struct Differ {
        std::string input;
        const char* from_text;
        const char* from_value;
    };
    const Differ cases[] = {
        {R"({"xp":"a","money":"b"})", R"(invalid type: string "a", expected struct Xp)",
         R"(invalid type: string "b", expected i64)"},
        {"{" + base + R"(,"questLog":5,"bags":true})", "expected a list, got 5", "expected a list, got true"},
        {"{" + base + R"(,"capturedAt":1})", "duplicate field `capturedAt`", nullptr},
        {"{" + base + R"(,"leveling":{"resting":true,"resting":true}})", "duplicate field `resting`", nullptr},
        {"{" + base + R"(,"zz":1,"zz":2})", nullptr, nullptr},
        {"{" + base + R"(,"questLog":[{"id":1,"title":"a","title":"b","zz":0}]})", nullptr, nullptr},
    };
    for (const Differ& c : cases) {
        const std::string value_result = through_value<Snapshot>(c.input);
        const std::string text_result = through_text<Snapshot>(c.input);
        if (c.from_text) {
            EXPECT_EQ(text_result, c.from_text) << c.input;
        } else {
            EXPECT_EQ(text_result, value_result) << c.input;
        }
        if (c.from_value) {
            EXPECT_EQ(value_result, c.from_value) << c.input;
        }
    }
    // A repeat inside a quest log entry is not refused, unlike one in the snapshot itself; the
    // later title wins.
    auto later = json::record_from_text<Snapshot>("{" + base + R"(,"questLog":[{"id":1,"title":"a","title":"b"}]})");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->quest_log.at(0).title, "b");
    // Counting from 1, the second quoted key fills columns 17 to 28 and its colon is column 29, so
    // column 30 is the repeated value. The missing flavor goes unreported, as the repeat is met
    // first.
    EXPECT_EQ(json::record_from_text<Snapshot>("{\"capturedAt\":1,\"capturedAt\":1}").error().to_string(),
              "duplicate field `capturedAt` at line 1 column 30");
}

TEST(SnapshotRecords, Helpers) {
    // The result is the member's zero-based position, the same one that arrays use: assisted is
    // the last of 25 at 24, and a Character's level the last of 7 at 6.
    EXPECT_EQ(match_field_key<Snapshot>("assisted"), 24u);
    EXPECT_EQ(match_field_key<Character>("level"), 6u);
    EXPECT_EQ(match_field_key<Character>("Level"), Ignored);
    // A position written as a key does not select a member.
    EXPECT_EQ(match_field_key<Quest>("1"), Ignored);

    // The optional readers turn null into nullopt, which is a success, but still refuse a wrong
    // type or a number out of range, such as 256 for a u8 that ends at 255.
    EXPECT_EQ(read_optional_u32(json::Value{}).value(), std::nullopt);
    EXPECT_EQ(read_optional_u32(json::Value{5}).value(), 5u);
    EXPECT_EQ(read_optional_u8(json::Value{256}).error(), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(read_optional_i32(json::Value{"x"}).error(), R"(invalid type: string "x", expected i32)");
    EXPECT_EQ(read_optional_text(json::Value{1}).error(), "invalid type: integer `1`, expected a string");
    // Conversion goes one way only: the integer 2 is a valid f64, but 2.0 is refused as an i64.
    EXPECT_EQ(read_optional_f64(json::Value{2}).value(), 2.0);
    EXPECT_EQ(read_optional_i64(json::Value{2.0}).error(), "invalid type: floating point `2.0`, expected i64");
    EXPECT_EQ(read_optional_bool(json::Value{true}).value(), true);
    // An empty array is still a value, and only null counts as absent. The optional comes back
    // directly, with no error case to unwrap.
    EXPECT_EQ(read_optional_value(json::Value{json::Array{}}), json::Value{json::Array{}});
    EXPECT_EQ(read_optional_value(json::Value{}), std::nullopt);
    EXPECT_EQ(read_bool(json::Value{}).error(), "invalid type: null, expected a boolean");

    // Sets just the three parts that make up the key; the other members keep their defaults.
    const auto named = [](const char* flavor, const char* realm, const char* name) {
        Snapshot s;
        s.flavor = flavor;
        s.character.realm = realm;
        s.character.name = name;
        return s;
    };
    EXPECT_EQ(snapshot_key(named("retail", "Realm", "Name")), "retail/Realm/Name");
    EXPECT_TRUE(snapshot_key_less(named("retail", "Realm", "Name"), named("retail", "Realm", "Namex")));
    EXPECT_TRUE(snapshot_key_less(named("retail", "Realm", "Aaa"), named("retail", "Realm", "Name")));
    // Names compare by byte and not by alphabet: "Z" is 0x5A and "a" is 0x61.
    EXPECT_TRUE(snapshot_key_less(named("retail", "Realm", "Z"), named("retail", "Realm", "a")));
    // Bytes count as unsigned: 0xC3 is 195, above the 122 of "z". As a signed char it would be -61
    // and sort first.
    EXPECT_TRUE(snapshot_key_less(named("retail", "Realm", "z"), named("retail", "Realm", "\xc3\xa9")));
    // Equal keys are not less than each other, which sorting and ordered containers require of a
    // comparison.
    EXPECT_FALSE(snapshot_key_less(named("retail", "Realm", "Name"), named("retail", "Realm", "Name")));
}

}  // namespace
}  // namespace brimvale::snapshot
