/*
 * Checks how the advanced block of a log event is found and read. The event name gives the index
 * where the block starts, 9 or 12, or nothing for events without one. From there the unit's GUID,
 * its owner's GUID, current health and maximum health stand in four fields in a row. The last test
 * covers by itself the number parser that also takes words for infinity and NaN.
 */
#include "combat/advanced.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::combat {
namespace {

TEST(AdvancedBaseIndex, ByEventName) {
    struct Case {
        std::string event;
        std::optional<std::size_t> base;
    };
    // A matching prefix is not enough: DAMAGE_SHIELD gives 12 but DAMAGE_SHIELD_MISSED nothing,
    // and a bare "SPELL_" has no block either.
    const std::vector<Case> cases = {
        {"SWING_DAMAGE", 9},
        {"SWING_DAMAGE_LANDED", 9},
        {"ENVIRONMENTAL_DAMAGE", 9},
        {"SPELL_DAMAGE", 12},
        {"SPELL_PERIODIC_DAMAGE", 12},
        {"RANGE_DAMAGE_LANDED", 12},
        {"SPELL_HEAL", 12},
        {"SPELL_PERIODIC_HEAL", 12},
        {"SPELL_CAST_SUCCESS", 12},
        {"SPELL_ENERGIZE", 12},
        {"SPELL_DRAIN", 12},
        {"SPELL_LEECH", 12},
        {"DAMAGE_SPLIT", 12},
        {"DAMAGE_SHIELD", 12},
        {"SPELL_MISSED", std::nullopt},
        {"SWING_MISSED", std::nullopt},
        {"SPELL_AURA_APPLIED", std::nullopt},
        {"SWING_HEAL", std::nullopt},
        {"SPELL_", std::nullopt},
        {"SWING_", std::nullopt},
        {"RANGE_", std::nullopt},
        {"DAMAGE_SHIELD_MISSED", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(advanced_base_index(c.event), c.base) << c.event;
}

// A spell line with its advanced block at field 12; `size` fields in all.
std::vector<std::string> spell_line(std::string_view guid, std::string_view current, std::string_view max,
                                    std::size_t size = 29) {
    // The default of 29 is the shortest spell line accepted: 17 fields from index 12 on. `size`
    // must be at least 16, since field 15 is written below.
    std::vector<std::string> fields(size, "x");
    fields[0] = "SPELL_DAMAGE";
    fields[12] = guid;
    fields[13] = "Player-1-OWNER";
    fields[14] = current;
    fields[15] = max;
    return fields;
}

std::optional<AdvancedUnitInfo> info_of(const std::vector<std::string>& fields) {
    const std::vector<std::string_view> views(fields.begin(), fields.end());
    return advanced_unit_info(views);
}

TEST(AdvancedUnitInfo, ReadsTheBlock) {
    const auto fields = spell_line("Creature-0-1", "50", "200");
    const auto info = info_of(fields);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->guid, "Creature-0-1");
    EXPECT_EQ(info->owner_guid, "Player-1-OWNER");
    EXPECT_EQ(info->current_hp, 50.0);
    EXPECT_EQ(info->max_hp, 200.0);

    // 26 fields are enough here, again 17 from the start of the block at 9. Health therefore
    // stands at 11 and 12; a negative current value is kept and "1e3" is read as 1000.
    auto swing = std::vector<std::string>(26, "x");
    swing[0] = "SWING_DAMAGE";
    swing[9] = "Player-1-A";
    swing[11] = "-5";
    swing[12] = "1e3";
    const auto swing_info = info_of(swing);
    ASSERT_TRUE(swing_info.has_value());
    EXPECT_EQ(swing_info->guid, "Player-1-A");
    EXPECT_EQ(swing_info->current_hp, -5.0);
    EXPECT_EQ(swing_info->max_hp, 1000.0);

    const auto infinite = info_of(spell_line("Creature-0-1", "-inf", "Infinity"));
    ASSERT_TRUE(infinite.has_value());
    EXPECT_TRUE(std::isinf(infinite->max_hp));
    EXPECT_TRUE(std::isinf(infinite->current_hp) && infinite->current_hp < 0);
}

TEST(AdvancedUnitInfo, GivesNothingForBrokenBlocks) {
    // The first line is one field short. Then come an all-zero GUID, a maximum that is no number
    // or not above 0, and a current value that is empty or has a trailing space. The last line has
    // 29 fields and good values from 12 on, so its event name alone rules it out.
    const std::vector<std::vector<std::string>> cases = {
        spell_line("Creature-0-1", "50", "200", 28),
        spell_line("0000000000000000", "50", "200"),
        spell_line("Creature-0-1", "50", "nil"),
        spell_line("Creature-0-1", "50", "0"),
        spell_line("Creature-0-1", "50", "-1"),
        spell_line("Creature-0-1", "50", "NaN"),
        spell_line("Creature-0-1", "", "200"),
        spell_line("Creature-0-1", "50 ", "200"),
        {},
        {"SPELL_MISSED", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "Creature-0-1", "o", "50", "200", "1",
         "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"},
    };
    for (const auto& fields : cases) EXPECT_FALSE(info_of(fields).has_value()) << fields.size();
}

TEST(ParseFloatOrWord, AcceptsTheWords) {
    EXPECT_EQ(parse_float_or_word("+12.5"), 12.5);
    EXPECT_EQ(parse_float_or_word("INF"), HUGE_VAL);
    EXPECT_EQ(parse_float_or_word("-infinity"), -HUGE_VAL);
    // NaN equals nothing, itself included, so it needs `isnan`; a missing result becomes 0 and
    // fails the check.
    EXPECT_TRUE(std::isnan(parse_float_or_word("nan").value_or(0)));
    // A word must be complete: "inf" and "infinity" are taken, a text between the two is not.
    EXPECT_EQ(parse_float_or_word("infin"), std::nullopt);
    EXPECT_EQ(parse_float_or_word("+"), std::nullopt);
    EXPECT_EQ(parse_float_or_word("nil"), std::nullopt);
}

}  // namespace
}  // namespace brimvale::combat
