/*
 * Checks how SavedVariables text becomes snapshots, warnings or one error for the whole file.
 * Fixtures and short inline texts go through parse_saved_variables, and the results are flattened
 * to strings so that one comparison covers a whole result. The earlier tests state the expected
 * results outright. The last two mainly compare reading in pieces or with a kept reader against a
 * plain parse of the same text, so they rely on the earlier ones for what the right result is.
 */
#include "snapshot/saved_variables.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "luatable/parse.h"
#include "sample.h"
#include "snapshot/key.h"
#include "snapshot/writing.h"

namespace brimvale::snapshot {
namespace {

using testing::read_fixture;

// A failed parse is recorded with its error text but does not stop the caller, which gets an empty
// result. Callers that index into the snapshots therefore check the size first.
ParsedSavedVariables parse_fixture(std::string_view name) {
    auto parsed = parse_saved_variables(read_fixture(fmt::format("saved_variables/{}.lua", name)));
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().fmt());
    return parsed ? std::move(*parsed) : ParsedSavedVariables{};
}

std::string error_of(std::string_view text) {
    auto parsed = parse_saved_variables(text);
    return parsed ? "(parsed)" : parsed.error().fmt();
}

// Key and capture time of each snapshot, in result order.
std::vector<std::string> keys(const ParsedSavedVariables& parsed) {
    std::vector<std::string> result;
    for (const Snapshot& s : parsed.snapshots) result.push_back(fmt::format("{} @{}", snapshot_key(s), s.captured_at));
    return result;
}

TEST(ParseSavedVariables, OneCharacterReadsWholeWithCompletedQuestsSortedAndDeduplicated) {
    const ParsedSavedVariables parsed = parse_fixture("one_character");
    ASSERT_EQ(parsed.snapshots.size(), 1u);
    EXPECT_EQ(parsed.warnings, std::vector<std::string>{});
    EXPECT_EQ(parsed.snapshots[0].completed_quests, (std::vector<std::uint32_t>{1, 5, 78000}));
    // The whole record is compared as JSON text, byte for byte, so field order and spacing count
    // as well as values.
    EXPECT_EQ(record_to_json(parsed.snapshots[0]), read_fixture("saved_variables/one_character.json"));
}

TEST(ParseSavedVariables, SeveralCharactersComeOutInKeyOrder) {
    // Whole key texts compare bytewise: "A-B" before "A/" since "-" sorts before "/", and
    // two entries of one character stay in entry key order.
    EXPECT_EQ(keys(parse_fixture("several_characters")), (std::vector<std::string>{
                                                            "classic-era/Stormrage/Cora @1700000000",
                                                            "retail/A-B/Bryn @1700000000",
                                                            "retail/A/alda @1700000000",
                                                            "retail/Aerie/Eve @1",
                                                            "retail/Aerie/Eve @2",
                                                            "retail/Aerie/Zed @1700000000",
                                                        }));
}

TEST(ParseSavedVariables, WhichGlobalIsRead) {
    EXPECT_EQ(keys(parse_fixture("legacy_only")), std::vector<std::string>{"retail/Realm/Old @1700000000"});
    // The current global counts when present, even without characters.
    const ParsedSavedVariables both = parse_fixture("both_globals");
    EXPECT_TRUE(both.snapshots.empty());
    EXPECT_TRUE(both.warnings.empty());

    // Setting BrimvaleDB to nil still counts as having it. The other global holds a filled-in
    // character entry here, so the empty result with no warning shows that its entries are not
    // used as a fallback.
    auto nil_current = parse_saved_variables(
        "BrimvaleDB = nil\nThistlemarCompanionDB = { [\"chars\"] = { [\"Old-Realm\"] = { [\"capturedAt\"] = 1, "
        "[\"flavor\"] = \"retail\", [\"character\"] = { [\"name\"] = \"Old\", [\"realm\"] = \"Realm\", "
        "[\"level\"] = 1 } } } }\n");
    ASSERT_TRUE(nil_current.has_value());
    EXPECT_TRUE(nil_current->snapshots.empty());
    EXPECT_TRUE(nil_current->warnings.empty());
}

TEST(ParseSavedVariables, FailingEntriesGiveWarningsAndTheOthersAreKept) {
    const ParsedSavedVariables parsed = parse_fixture("failing_entry");
    EXPECT_EQ(keys(parsed), std::vector<std::string>{"retail/Realm/Good @1700000000"});
    // Upper-case keys sort before lower-case ones.
    EXPECT_EQ(parsed.warnings, (std::vector<std::string>{
                                   "Aaa-Realm: invalid type: string \"broken\", expected struct Snapshot",
                                   "Bad-Realm: level 0 out of range",
                                   "aaa-Realm: missing field `capturedAt`",
                               }));
}

TEST(ParseSavedVariables, AGlobalWithoutACharsTableHoldsNoCharacters) {
    for (const char* name : {"chars_missing", "chars_not_table"}) {
        SCOPED_TRACE(name);
        const ParsedSavedVariables parsed = parse_fixture(name);
        EXPECT_TRUE(parsed.snapshots.empty());
        EXPECT_TRUE(parsed.warnings.empty());
    }
    // Positional values get the number keys 1 and 2, and such entries are passed over without a
    // warning, unlike a string key with a wrong value, which gives one.
    for (const char* text : {"BrimvaleDB = {}", "BrimvaleDB = { chars = {} }", "BrimvaleDB = { chars = { 1, 2 } }",
                             "BrimvaleDB = 5"}) {
        SCOPED_TRACE(text);
        auto parsed = parse_saved_variables(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_TRUE(parsed->snapshots.empty());
        EXPECT_TRUE(parsed->warnings.empty());
    }
}

TEST(ParseSavedVariables, WholeFileErrors) {
    // The outermost table counts as level 1, so 64 opening braces are the deepest accepted nesting
    // and 65 fail. The braces are balanced in both texts, which leaves depth as the only
    // difference.
    const std::string nested_65 = "BrimvaleDB = " + std::string(65, '{') + std::string(65, '}');
    const std::string nested_64 = "BrimvaleDB = " + std::string(64, '{') + std::string(64, '}');
    EXPECT_EQ(error_of(""), "BrimvaleDB is missing from the file");
    EXPECT_EQ(error_of("OtherAddonDB = { chars = {} }\n"), "BrimvaleDB is missing from the file");
    EXPECT_EQ(error_of("brimvaleDB = {}\n"), "BrimvaleDB is missing from the file");
    EXPECT_EQ(error_of("BrimvaleDB = {\n\tfoo\n}\n"),
              "SavedVariables could not be parsed: line 2: 'foo' is not a literal (code is not allowed)");
    EXPECT_EQ(error_of(nested_65), "SavedVariables could not be parsed: tables nested deeper than 64 levels");
    EXPECT_EQ(error_of(nested_64), "(parsed)");
}

TEST(ParseSavedVariables, TheSizeLimitIsThirtyTwoMebibytes) {
    std::string text = "BrimvaleDB = {}";
    // 32 * 1024 * 1024 is 33554432. Padding with spaces keeps the Lua content the same, so only
    // the size decides: a text of exactly the limit passes and one more byte fails.
    text.resize(33'554'432, ' ');
    EXPECT_EQ(error_of(text), "(parsed)");
    text.push_back(' ');
    EXPECT_EQ(error_of(text), "SavedVariables could not be parsed: file is too large (33554433 bytes)");
}

/// The outcome as text: each snapshot as JSON and each warning, or the error.
std::string outcome(const std::expected<ParsedSavedVariables, SavedVariablesError>& parsed) {
    if (!parsed) return "error: " + parsed.error().fmt();
    std::string text;
    for (const Snapshot& s : parsed->snapshots) text += record_to_json(s) + "\n";
    for (const std::string& w : parsed->warnings) text += "warning: " + w + "\n";
    return text;
}

TEST(ParseSavedVariables, ReadPieceByPieceGivesWhatTheWholeTextGives) {
    std::vector<std::string> texts;
    for (const char* name : {"both_globals", "chars_missing", "chars_not_table", "failing_entry", "legacy_only",
                             "one_character", "several_characters"}) {
        texts.push_back(read_fixture(fmt::format("saved_variables/{}.lua", name)));
    }
    const std::string one = read_fixture("saved_variables/one_character.lua");
    // BrimvaleDB is assigned a second time after a complete table, so the piecewise reading meets
    // the second value only after it has gone through the first.
    texts.push_back(one + "\nBrimvaleDB = nil\n");
    texts.push_back(one + "\nBrimvaleDB = { chars = { 1, 2 } }\n");
    texts.push_back("BrimvaleDB = {\n\tfoo\n}\n");
    // The later of two entries of one key counts, a table or not; a nil one does not.
    const std::string entry = "[\"Ann-Realm\"] = { capturedAt = 1, flavor = \"retail\", character = { name = \"Ann\", "
                              "realm = \"Realm\", level = 1 } }";
    texts.push_back("BrimvaleDB = { chars = { " + entry + ", [\"Ann-Realm\"] = 5 } }");
    texts.push_back("BrimvaleDB = { chars = { [\"Ann-Realm\"] = 5, " + entry + ", [\"Ann-Realm\"] = nil } }");
    // A table used as a key holds what looks like a character entry, and a number key holds a
    // table; neither is a named entry directly in chars.
    texts.push_back("BrimvaleDB = { chars = { [{ " + entry + " }] = 1, [1] = { level = 1 } } }");
    for (const std::string& text : texts) {
        const std::string whole = outcome(parse_saved_variables(text));
        // Pieces of one byte put a break inside every token longer than that, while 4096 can take
        // a short text in one go.
        for (const std::size_t piece : {1, 5, 4096}) {
            std::size_t at = 0;
            const auto parsed = parse_saved_variables([&](std::span<char> buffer) {
                // A piece stays within both the buffer and the text. With room enough, 12 bytes in
                // pieces of 5 come as 5, 5 and 2, then 0 on a further call, the only sign of the
                // end given here.
                const std::size_t n = std::min({piece, buffer.size(), text.size() - at});
                std::copy_n(text.data() + at, n, buffer.data());
                at += n;
                return n;
            });
            EXPECT_EQ(outcome(parsed), whole) << text << " in pieces of " << piece;
        }
    }
    // Third from the end is the text where 5 follows a valid Ann-Realm entry, so a text added
    // after it shifts this index. The later 5 replaces the entry, leaving only a warning.
    EXPECT_EQ(outcome(parse_saved_variables(texts[texts.size() - 3])),
              "warning: Ann-Realm: invalid type: integer `5`, expected struct Snapshot\n");
}

TEST(ParseSavedVariables, KeptReaderGivesWhatAFreshOneGives) {
    const std::string several = read_fixture("saved_variables/several_characters.lua");
    const std::string one = read_fixture("saved_variables/one_character.lua");
    // Broken inside a character's table, so that the reading stops with its stacks full.
    const std::string broken = several.substr(0, several.size() / 2) + " = = ";
    // Both readers live through the whole loop, so each parse starts with whatever the one before
    // left in them.
    luatable::LuaReader whole;
    luatable::LuaReader pieces;
    // Each broken text is followed by a good one, and good texts also follow each other, so
    // leftovers of a failed and of a finished reading are both put to the test.
    for (const std::string* text : {&several, &one, &broken, &several, &one, &broken, &one}) {
        const std::string fresh = outcome(parse_saved_variables(*text));
        EXPECT_EQ(outcome(parse_saved_variables(*text, whole)), fresh) << *text;
        std::size_t at = 0;
        const auto parsed = parse_saved_variables(
            [&](std::span<char> buffer) {
                const std::size_t n = std::min({std::size_t{7}, buffer.size(), text->size() - at});
                std::copy_n(text->data() + at, n, buffer.data());
                at += n;
                return n;
            },
            pieces);
        EXPECT_EQ(outcome(parsed), fresh) << *text << " in pieces";
    }
    // Confirms that the cut text really fails; if it parsed, the loop would still pass without
    // ever testing a reader after an error.
    EXPECT_TRUE(outcome(parse_saved_variables(broken)).starts_with("error: SavedVariables could not be parsed: "));
}

}  // namespace
}  // namespace brimvale::snapshot
