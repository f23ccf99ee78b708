/*
 * Pins down how the JSON text of specs becomes a table from a numeric id to three strings, and how
 * lookups in it behave. The embedded text goes through read_spec_table, the same reader that the
 * later tests feed with odd or broken text. A malformed row costs at most that row or some of its
 * fields, while a wrong outer shape costs the whole table.
 */
#include "roster/spec_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brimvale::roster {
namespace {

TEST(SpecTable, EmbeddedTextReadsWithEveryRow) {
    const SpecTable table = read_spec_table(embedded_spec_json());
    EXPECT_EQ(table.size(), 39u);
    EXPECT_EQ(spec_table().size(), 39u);
    // Equal addresses mean that both calls return one shared table instead of reading the text
    // again.
    EXPECT_EQ(&spec_table(), &spec_table());
    // CR LF line ends throughout.
    const std::string_view text = embedded_spec_json();
    for (std::size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n', feed + 1)) {
        EXPECT_EQ(text[feed - 1], '\r') << feed;
    }
}

TEST(SpecTable, LooksUpIds) {
    struct Case {
        std::int64_t id;
        std::optional<SpecInfo> info;
    };
    const std::vector<Case> cases = {
        {1473, SpecInfo{"EVOKER", "Augmentation", "DAMAGER"}},
        {66, SpecInfo{"PALADIN", "Protection", "TANK"}},
        {253, SpecInfo{"HUNTER", "Beast Mastery", "DAMAGER"}},
        {250, SpecInfo{"DEATHKNIGHT", "Blood", "TANK"}},
        {1468, SpecInfo{"EVOKER", "Preservation", "HEALER"}},
        {62, SpecInfo{"MAGE", "Arcane", "DAMAGER"}},
        {0, std::nullopt},
        {-62, std::nullopt},
        {67, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const SpecInfo* info = spec_info(c.id);
        ASSERT_EQ(info != nullptr, c.info.has_value());
        if (info != nullptr) {
            EXPECT_EQ(*info, *c.info);
        }
    }
}

TEST(SpecTable, ReadsOddShapesLeniently) {
    // Missing or non-string fields become "", and a fourth field is dropped. Key "+4" reads as 4.
    // The keys "x6" and "" are no numbers, and the twenty-digit key exceeds the int64 maximum of
    // 9223372036854775807, so those three rows vanish.
    const SpecTable table = read_spec_table(R"({"specs": {
        "1": ["A", "B"], "2": {"x": 1}, "3": [1, "B", "C"], "+4": ["A", "B", "C", "D"], "-5": [],
        "x6": ["A", "B", "C"], "": ["A"], "99999999999999999999": ["A"]}})");
    const SpecTable expected = {
        {1, {"A", "B", ""}}, {2, {"", "", ""}}, {3, {"", "B", "C"}}, {4, {"A", "B", "C"}}, {-5, {"", "", ""}},
    };
    EXPECT_EQ(table, expected);
}

TEST(SpecTable, WrongTextOrShapeGivesEmptyTable) {
    for (const std::string text : {
             R"({"specs": {"62": ["MAGE", "Arcane", "DAMAGER"]}} x)",
             R"({"specs": {"62": ["MAGE", "Arcane", "DAMAGER"]})",
             R"({"specs": [["MAGE", "Arcane", "DAMAGER"]]})",
             R"({"spec": {"62": ["MAGE", "Arcane", "DAMAGER"]}})",
             R"([{"specs": {"62": ["MAGE", "Arcane", "DAMAGER"]}}])",
             "",
         }) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(read_spec_table(text).empty());
    }
    // White space after the closing brace is accepted, unlike the x above.
    EXPECT_EQ(read_spec_table("{\"specs\": {\"62\": [\"MAGE\"]}}\r\n\t ").size(), 1u);
}

}  // namespace
}  // namespace brimvale::roster
