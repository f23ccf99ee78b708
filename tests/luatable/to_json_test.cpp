/*
 * Fixes the JSON that comes out of Lua text: when a table turns into an array, how keys become
 * strings, which entries vanish and which of two equal keys wins. Most tests go through
 * `json_outcome`, which joins parsing and writing in one string. The others call `parse` directly
 * to check the size limit, on a whole text and on one served by a callback, and the handing over
 * of tables at a chosen depth. Infinite and NaN values go straight to `collect_globals`.
 */
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/write.h"
#include "luatable/limits.h"
#include "luatable/parse.h"

namespace brimvale::luatable {
namespace {

// The globals as compact JSON, or the error's text.
std::string json_outcome(std::string_view text) {
    auto globals = parse(text);
    if (!globals) return "error: " + globals.error().fmt();
    return json::write_compact(json::Value(std::move(*globals)));
}

// `lua` is just a value; the test puts `x = ` before it and expects `json` as the member x of the
// globals.
struct JsonCase {
    std::string lua;
    std::string json;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.lua; }

class ConvertsTables : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ConvertsTables, ToJson) {
    EXPECT_EQ(json_outcome("x = " + GetParam().lua), R"({"x":)" + GetParam().json + "}");
}

// A table becomes an array only when its keys are 1 to n once each, in any order, after nil values
// are dropped; `{1, nil, 3}` has a gap and becomes an object, and so does an empty table. A key
// written twice also rules the array out: `{'a', [1] = 'b'}` gives {"1":"b"}. The number 1 and the
// string '1' are one JSON key, and the later wins. Entries with a nil or a table as key are left
// out, and float keys are spelled without an exponent.
INSTANTIATE_TEST_SUITE_P(Values, ConvertsTables, ::testing::Values(
    JsonCase{"{}", "{}"},
    JsonCase{"{nil, nil}", "{}"},
    JsonCase{"{a = nil}", "{}"},
    JsonCase{"{1, 2, 3}", "[1,2,3]"},
    JsonCase{"{[2] = 'b', [1] = 'a'}", R"(["a","b"])"},
    JsonCase{"{[3] = 'c', [1] = 'a', [2] = 'b', [4] = nil}", R"(["a","b","c"])"},
    JsonCase{"{{}}", "[{}]"},
    JsonCase{"{a = {}}", R"({"a":{}})"},
    JsonCase{"{1, nil, 3}", R"({"1":1,"3":3})"},
    JsonCase{"{'a', 'b', [4] = 'd'}", R"({"1":"a","2":"b","4":"d"})"},
    JsonCase{"{[0] = 'z', 'a'}", R"({"0":"z","1":"a"})"},
    JsonCase{"{'a', [1] = 'b'}", R"({"1":"b"})"},
    JsonCase{"{[1] = 'b', 'a'}", R"({"1":"a"})"},
    JsonCase{"{[1] = 'a', ['1'] = 'b'}", R"({"1":"b"})"},
    JsonCase{"{['1'] = 'b', [1] = 'a'}", R"({"1":"a"})"},
    JsonCase{"{['1'] = 'a'}", R"({"1":"a"})"},
    JsonCase{"{n = 1, [1] = 'a'}", R"({"1":"a","n":1})"},
    JsonCase{"{[true] = 1, [false] = 2}", R"({"false":2,"true":1})"},
    JsonCase{"{[-3] = 'x'}", R"({"-3":"x"})"},
    JsonCase{"{[1.5] = 'x', [-0.25] = 'y', [0.0001] = 'z'}", R"({"-0.25":"y","0.0001":"z","1.5":"x"})"},
    JsonCase{"{[1e16] = 'x', [-2.5e20] = 'y'}", R"({"-250000000000000000000":"y","10000000000000000":"x"})"},
    JsonCase{"{[1e-7] = 'x'}", R"({"0.0000001":"x"})"},
    JsonCase{"{[7.5] = 1, [123.456] = 2}", R"({"123.456":2,"7.5":1})"},
    JsonCase{"{[2.0] = 'b', [1.0] = 'a'}", R"(["a","b"])"},
    JsonCase{"{[nil] = 1}", "{}"},
    JsonCase{"{[{}] = 1, a = 2}", R"({"a":2})"},
    JsonCase{"5", "5"},
    JsonCase{"5.0", "5.0"},
    JsonCase{"-9223372036854775808", "-9223372036854775808"},
    JsonCase{"'caf\\195\\169'", "\"caf\xC3\xA9\""},
    JsonCase{"{true, 'a', 0.5, {b = false}}", R"([true,"a",0.5,{"b":false}])"}));

TEST(CollectsGlobals, LaterAssignmentWinsAndNilIsNull) {
    EXPECT_EQ(json_outcome("x = 1 x = 2"), R"({"x":2})");
    // A nil global stays as null, unlike a nil inside a table, which drops its entry.
    EXPECT_EQ(json_outcome("x = nil"), R"({"x":null})");
    EXPECT_EQ(json_outcome("b = 1 a = 2"), R"({"a":2,"b":1})");
    EXPECT_EQ(json_outcome(""), "{}");
}

TEST(CollectsGlobals, NonFiniteFloatsBecomeNull) {
    std::vector<LuaAssignment> assignments;
    // Built by hand because no text leads here: a number such as 1e999 is already refused by the
    // lexer.
    assignments.push_back({"inf", LuaValue::floating(HUGE_VAL)});
    assignments.push_back({"nan", LuaValue::floating(std::nan(""))});
    EXPECT_EQ(json::write_compact(json::Value(collect_globals(std::move(assignments)))), R"({"inf":null,"nan":null})");
}

TEST(ParsesText, SizeLimitIsCheckedBeforeReading) {
    std::string text = "x = 1 --";
    // The comment is filled up to exactly the limit, which must still be accepted.
    text.resize(k_max_text_bytes, 'a');
    EXPECT_EQ(json_outcome(text), R"({"x":1})");
    text = "@";
    text.resize(k_max_text_bytes + 1, ' ');
    const auto result = parse(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), LuaParseError::file_too_large(33554433));
    EXPECT_EQ(result.error().fmt(), "file is too large (33554433 bytes)");
}

TEST(ParsesText, HandsTablesOverAsTheyAreReadWithThePathToThem) {
    // Tables at depth 3: under a global and two keys, whatever the keys' kinds. Not handed:
    // a table standing as a key, tables under it or under a key that drops its entry, nor
    // tables at other depths.
    const std::string text =
        "DB = { chars = { [\"Ann-Realm\"] = { level = 1, bag = { 1 } }, [7] = {}, [2.0] = {}, { x = {} }, "
        "[{ {} }] = 1, [true] = {} }, [{}] = { a = {} } }\n"
        "Other = { { { 5 } } }\n";
    std::vector<std::string> paths;
    // The path holds the keys as JSON spells them: 2.0 is `2`, and the item without a key is `1`.
    // What the callback returns takes the table's place in the globals, here a string with the
    // table's JSON.
    const auto globals = parse(text, 3, [&](std::span<const std::string> path, json::Value table) {
        std::string joined;
        for (const auto& part : path) joined += "/" + part;
        paths.push_back(joined);
        return json::Value(std::string("taken: " + json::write_compact(table)));
    });
    ASSERT_TRUE(globals.has_value()) << globals.error().fmt();
    // The calls come in the order of the text, whereas the JSON below has its keys sorted.
    EXPECT_EQ(paths, (std::vector<std::string>{"/DB/chars/Ann-Realm", "/DB/chars/7", "/DB/chars/2", "/DB/chars/1",
                                               "/DB/chars/true", "/Other/1/1"}));
    EXPECT_EQ(json::write_compact(json::Value(*globals)),
              R"({"DB":{"chars":{"1":"taken: {\"x\":{}}","2":"taken: {}","7":"taken: {}",)"
              R"("Ann-Realm":"taken: {\"bag\":[1],\"level\":1}","true":"taken: {}"}},)"
              R"("Other":[["taken: [5]"]]})");
}

TEST(ParsesText, APieceByPieceTextIsReadNoFurtherThanOnePastTheSizeLimit) {
    for (const std::size_t extra : {0, 1, 100}) {
        const std::size_t size = k_max_text_bytes + extra;
        // Counts the bytes handed out, to show afterwards how far the reader went.
        std::size_t served = 0;
        const auto globals = parse(
            [&](std::span<char> buffer) {
                const std::size_t n = std::min(buffer.size(), size - served);
                // "x = 1" and blanks.
                std::fill_n(buffer.data(), n, ' ');
                // Written over the blanks in the first call only; the min keeps it within the
                // bytes promised for that call.
                if (served == 0) std::copy_n("x = 1", std::min<std::size_t>(n, 5), buffer.data());
                served += n;
                return n;
            },
            1, [](std::span<const std::string>, json::Value table) { return table; });
        SCOPED_TRACE(extra);
        if (extra == 0) {
            ASSERT_TRUE(globals.has_value());
            EXPECT_EQ(json::write_compact(json::Value(*globals)), R"({"x":1})");
        } else {
            ASSERT_FALSE(globals.has_value());
            // The reader cannot know the full length, so it reports the limit plus one, even when
            // 100 bytes too many are on offer.
            EXPECT_EQ(globals.error(), LuaParseError::file_too_large(k_max_text_bytes + 1));
            // One byte past the limit is enough to know that the text is too large, and no more
            // may be asked for.
            EXPECT_EQ(served, k_max_text_bytes + 1);
        }
    }
}

TEST(ParsesText, FirstErrorComesBackUnchanged) {
    EXPECT_EQ(json_outcome("x = {\n\t1,\n\t'cut off"), "error: line 3: unterminated string");
    EXPECT_EQ(json_outcome("x = {\n\t1,\n\t{"), "error: line 3: unterminated table");
    EXPECT_EQ(json_outcome("x = " + std::string(65, '{') + std::string(65, '}')),
              "error: tables nested deeper than 64 levels");
}

}  // namespace
}  // namespace brimvale::luatable
