/*
 * Feeds hand-built combat log lines to a GroupAnalyzer and checks the picture it builds up: zone
 * and map, the player, the group members and their specs, damage taken, position and last fight.
 * The analyzer learns who the player is from the lines themselves, so tests that need a known
 * player first feed an aura line with the player's own flags. State gathers over the lines of one
 * analyzer, which makes the order of the feeds part of each test. Its sense of now is the time
 * passed with the latest line, so the times are written as offsets from k_t0.
 */
#include "roster/analyzer.h"

#include "lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::roster {
namespace {

using testing::feed;
using testing::k_hostile_npc;
using testing::k_me;
using testing::k_own_flags;
using testing::k_party_flags;
using testing::k_raid_flags;
using testing::k_t0;
using testing::Line;
using testing::spell_damage;

constexpr std::string_view k_ally = "Player-1403-0A000002";
constexpr std::string_view k_other = "Player-1403-0A000003";
constexpr std::string_view k_boss = "Creature-0-3770-2649-1-210108-0000000001";

// The unit is both source and destination, so one line is enough to introduce it. Fields count
// from 0, with the event name in field 0, so 12 fields end at index 11.
Line aura(std::string_view guid, std::string_view name, std::string_view flags) {
    Line line("SPELL_AURA_APPLIED", 12);
    return line.source(guid, name, flags).dest(guid, name, flags);
}

// A COMBATANT_INFO line whose field 2 holds the number that real logs write there.
Line combatant_info(std::string_view guid, std::string_view field24, std::string_view field25) {
    Line line("COMBATANT_INFO", 30);
    return line.set(1, guid).set(2, "3875").set(24, field24).set(25, field25);
}

TEST(GroupAnalyzer, SpecialEventsSetZoneMapEncounterAndVersion) {
    GroupAnalyzer analyzer;
    feed(analyzer, Line{"MAP_CHANGE"}, k_t0);
    EXPECT_EQ(analyzer.map(), (MapInfo{"", 0}));
    feed(analyzer, Line{"MAP_CHANGE", "2214", "The Ringing Deeps", "1", "2"}, k_t0);
    EXPECT_EQ(analyzer.map(), (MapInfo{"The Ringing Deeps", 2214}));
    // An unreadable id with no name clears the map to "" and 0; the earlier one must not linger.
    feed(analyzer, Line{"MAP_CHANGE", "x"}, k_t0);
    EXPECT_EQ(analyzer.map(), (MapInfo{"", 0}));

    feed(analyzer, Line{"ENCOUNTER_START", "2854", "E.D.N.A.", "8", "5", "2652"}, k_t0);
    EXPECT_TRUE(analyzer.encounter_open());
    // The encounter is still open here, and the zone change closes it without an ENCOUNTER_END.
    // The line has no field 3, so the last number of the zone reads as 0.
    feed(analyzer, Line{"ZONE_CHANGE", "2649", "The Stonevault"}, k_t0);
    EXPECT_EQ(analyzer.zone(), (ZoneInfo{"The Stonevault", 2649, 0}));
    EXPECT_FALSE(analyzer.encounter_open());
    feed(analyzer, Line{"ZONE_CHANGE", "2649", "The Stonevault", "8"}, k_t0);
    EXPECT_EQ(analyzer.zone(), (ZoneInfo{"The Stonevault", 2649, 8}));
    // The encounter opens and closes on the event name alone, even when the other fields are
    // missing.
    feed(analyzer, Line{"ENCOUNTER_START"}, k_t0);
    feed(analyzer, Line{"ENCOUNTER_END"}, k_t0 + 5);
    EXPECT_FALSE(analyzer.encounter_open());
    EXPECT_EQ(analyzer.last_line_ms(), k_t0 + 5);

    struct Case {
        Line line;
        bool advanced;
        std::optional<std::string> build;
    };
    // The rows share one analyzer, so each line must overwrite what the one before left: the third
    // row has to clear the build "11.0.7" set by the second. Advanced logging is on only for the
    // exact text "1", which is why "01" reads as off.
    const std::vector<Case> cases = {
        {{"COMBAT_LOG_VERSION", "21", "ADVANCED_LOG_ENABLED", "1", "BUILD_VERSION", "11.0.7", "PROJECT_ID", "1"},
         true,
         "11.0.7"},
        {{"COMBAT_LOG_VERSION", "21", "ADVANCED_LOG_ENABLED", "0", "BUILD_VERSION", "11.0.7"}, false, "11.0.7"},
        {{"COMBAT_LOG_VERSION", "21", "ADVANCED_LOG_ENABLED", "1", "BUILD_VERSION"}, true, std::nullopt},
        {{"COMBAT_LOG_VERSION", "21", "ADVANCED_LOG_ENABLED"}, false, std::nullopt},
        {{"COMBAT_LOG_VERSION", "21", "ADVANCED_LOG_ENABLED", "01", "BUILD_VERSION", "12.0.0"}, false, "12.0.0"},
    };
    for (const Case& c : cases) {
        feed(analyzer, c.line, k_t0);
        EXPECT_EQ(analyzer.advanced_logging(), c.advanced);
        EXPECT_EQ(analyzer.build_version(), c.build);
    }
}

TEST(GroupAnalyzer, ClassifiesUnitsByGuidNameAndFlags) {
    struct Case {
        std::string_view guid;
        std::string_view name;
        std::string_view flags;
        bool becomes_me;
        bool becomes_member;
        bool in_raid;
    };
    // The flag rows differ by single bits: 0x112 is 0x512 without 0x400, and 0x518 has 0x8 where
    // 0x512 has 0x2. The last row shows that the GUID is judged by its "Player-" prefix, since
    // nothing follows it and the unit still becomes a member.
    const std::vector<Case> cases = {
        {k_me, "Brimstone-Draenor", k_own_flags, true, false, false},
        {k_ally, "Vaelis-Draenor", k_party_flags, false, true, false},
        {k_ally, "Vaelis-Draenor", k_raid_flags, false, true, true},
        {k_ally, "nil", k_party_flags, false, false, false},
        {k_ally, "", k_party_flags, false, false, false},
        {k_ally, "Vaelis-Draenor", "0x0", false, false, false},
        {k_ally, "Vaelis-Draenor", "0x80000512", false, false, false},  // negative as 32 bits
        {k_ally, "Vaelis-Draenor", "0x112", false, false, false},       // not of type player
        {k_ally, "Vaelis-Draenor", "0x518", false, false, false},       // outsider
        {"Pet-0-3770-2649-1-165189-01", "Grimtooth", "0x1112", false, false, false},
        {"Player-", "Odd", k_party_flags, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.flags));
        for (const bool as_source : {true, false}) {
            // A fresh analyzer for each position, or a member found as source would hide a failure
            // to find it as destination.
            GroupAnalyzer analyzer;
            Line line("SPELL_AURA_APPLIED", 12);
            if (as_source) {
                line.source(c.guid, c.name, c.flags);
            } else {
                line.dest(c.guid, c.name, c.flags);
            }
            feed(analyzer, line, k_t0);
            EXPECT_EQ(analyzer.my_guid().has_value(), c.becomes_me);
            // Stops before begin() is dereferenced on an empty map.
            ASSERT_EQ(analyzer.members().size(), c.becomes_member ? 1u : 0u);
            if (c.becomes_member) {
                EXPECT_EQ(analyzer.members().begin()->second,
                          (RosterMember{std::string(c.guid), std::nullopt, std::string(c.name), k_t0, c.in_raid}));
            }
        }
    }
}

TEST(GroupAnalyzer, PlayerIdentityFollowsTheOwnFlags) {
    GroupAnalyzer analyzer;
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0);
    // The same GUID with a new name changes nothing; the name is replaced only together with the
    // GUID, as the next line shows.
    feed(analyzer, aura(k_me, "Renamed-Draenor", k_own_flags), k_t0 + 1);
    EXPECT_EQ(analyzer.my_name(), "Brimstone-Draenor");
    feed(analyzer, aura(k_other, "Alt-Draenor", k_own_flags), k_t0 + 2);
    EXPECT_EQ(analyzer.my_guid(), k_other);
    EXPECT_EQ(analyzer.my_name(), "Alt-Draenor");
}

TEST(GroupAnalyzer, MembersKeepTheirNameAndFollowRaidFlag) {
    GroupAnalyzer analyzer;
    feed(analyzer, aura(k_ally, "Vaelis-Draenor", k_raid_flags), k_t0);
    // The second line updates the time and drops the raid mark, but the name from the first line
    // stays.
    feed(analyzer, aura(k_ally, "Other-Draenor", k_party_flags), k_t0 + 7);
    const RosterMember* member = analyzer.member_by_guid(k_ally);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->name, "Vaelis-Draenor");
    EXPECT_EQ(member->last_seen_ms, k_t0 + 7);
    EXPECT_FALSE(member->in_raid);
    EXPECT_EQ(analyzer.member_by_guid(k_other), nullptr);
}

// COMBATANT_INFO writes a number where unit events write the name: the member is named by the
// first unit event that names it, whether as source or as destination.
TEST(GroupAnalyzer, CombatantInfoNeverNamesAMember) {
    for (const bool as_source : {true, false}) {
        GroupAnalyzer analyzer;
        // Field 24 holds 0, which is no spec, so 264 is taken from field 25. The "3875" in field 2
        // must not end up as the name.
        feed(analyzer, combatant_info(k_ally, "0", "264"), k_t0);
        const RosterMember* member = analyzer.member_by_guid(k_ally);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(*member, (RosterMember{std::string(k_ally), 264, "", k_t0, false}));
        // A member without a name is known by its GUID but is left out of the active list.
        EXPECT_TRUE(analyzer.active_members().empty());

        feed(analyzer, Line{"SPELL_AURA_APPLIED", k_ally, "nil", "0x512"}, k_t0 + 1);
        // The pointer from before is read again after more lines were fed, so an entry has to keep
        // its address while the analyzer goes on, even when another member is added.
        EXPECT_EQ(member->name, "");
        Line line("SPELL_HEAL", 12);
        if (as_source) {
            line.source(k_ally, "Vaelis-Draenor", k_party_flags);
        } else {
            line.source(k_other, "Healer-Draenor", k_party_flags).dest(k_ally, "Vaelis-Draenor", k_party_flags);
        }
        feed(analyzer, line, k_t0 + 2);
        EXPECT_EQ(member->name, "Vaelis-Draenor");
        EXPECT_EQ(member->spec_id, 264);
        ASSERT_FALSE(analyzer.active_members().empty());
        // When the ally is the destination, the healer is an active member too. The ally still
        // comes first, having both the smaller GUID and the earlier entry.
        EXPECT_EQ(analyzer.active_members().front(), member);
    }
}

TEST(GroupAnalyzer, NameFillInTakesTheSourceNameOfAnyUnitEvent) {
    GroupAnalyzer analyzer;
    feed(analyzer, combatant_info(k_ally, "0", "264"), k_t0);
    // Flags that the unit step ignores still name a known member from the source fields.
    feed(analyzer, Line{"SPELL_CAST_SUCCESS", k_ally, "Vaelis-Draenor", "0x0"}, k_t0 + 1);
    EXPECT_EQ(analyzer.member_by_guid(k_ally)->name, "Vaelis-Draenor");
    // Filling in the name does not count as seeing the member: the time stays at k_t0 although the
    // line came 1 ms later.
    EXPECT_EQ(analyzer.member_by_guid(k_ally)->last_seen_ms, k_t0);
}

TEST(GroupAnalyzer, ReadsTheSpecFromTheFieldTheBuildPrefers) {
    struct Case {
        std::optional<std::string_view> build;
        std::string_view field24;
        std::string_view field25;
        std::optional<std::int64_t> spec;
    };
    // Builds 10 and 11 read field 24 first, while 12, a missing build and an unreadable one read
    // field 25 first. If the preferred field holds no valid spec id, the other is tried: with
    // 12.0.0, 9999 is refused and 264 from field 24 is used. A leading plus sign is accepted, and
    // two zeros give no spec.
    const std::vector<Case> cases = {
        {"11.0.7", "264", "257", 264},
        {"11", "264", "257", 264},
        {"10.2.7", "264", "257", 264},
        {"12.0.0", "264", "257", 257},
        {std::nullopt, "264", "257", 257},
        {"x.0.1", "264", "257", 257},
        {"11.0.7", "7", "257", 257},   // 7 is no spec id: the other field is tried
        {"11.0.7", "x", "257", 257},
        {"12.0.0", "264", "9999", 264},
        {"12.0.0", "+264", "", 264},
        {"11.0.7", "0", "0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build.value_or("none")) + " " + std::string(c.field24) + " " +
                     std::string(c.field25));
        GroupAnalyzer analyzer;
        if (c.build) feed(analyzer, Line{"COMBAT_LOG_VERSION", "21", "ADVANCED_LOG_ENABLED", "1", "BUILD_VERSION", *c.build}, k_t0);
        // The player and the ally must be known before their COMBATANT_INFO lines, so that the
        // spec goes to the player in one case and to an existing member in the other.
        feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0);
        feed(analyzer, aura(k_ally, "Vaelis-Draenor", k_party_flags), k_t0);
        feed(analyzer, combatant_info(k_me, c.field24, c.field25), k_t0);
        feed(analyzer, combatant_info(k_ally, c.field24, c.field25), k_t0);
        // k_other has not been seen before, so this line alone decides whether it becomes a
        // member: it does only if a spec was read.
        feed(analyzer, combatant_info(k_other, c.field24, c.field25), k_t0);
        EXPECT_EQ(analyzer.my_spec_id(), c.spec);
        EXPECT_EQ(analyzer.member_by_guid(k_ally)->spec_id, c.spec);
        EXPECT_EQ(analyzer.member_by_guid(k_other) != nullptr, c.spec.has_value());
    }
    // A line without a spec leaves a known one alone; a short line reads as having none.
    GroupAnalyzer analyzer;
    feed(analyzer, combatant_info(k_ally, "0", "264"), k_t0);
    feed(analyzer, combatant_info(k_ally, "0", "0"), k_t0);
    feed(analyzer, Line{"COMBATANT_INFO", k_ally}, k_t0);
    EXPECT_EQ(analyzer.member_by_guid(k_ally)->spec_id, 264);
}

TEST(GroupAnalyzer, MembersStayActiveForTenMinutes) {
    GroupAnalyzer analyzer;
    EXPECT_EQ(analyzer.group_kind(), "solo");
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0);
    feed(analyzer, aura(k_ally, "Vaelis-Draenor", k_party_flags), k_t0);
    feed(analyzer, aura(k_other, "Thundertusk-Draenor", k_raid_flags), k_t0 + 1);
    EXPECT_EQ(analyzer.group_kind(), "raid");
    // ENCOUNTER_END names no unit, so it moves the time on without refreshing anybody. At exactly
    // 600,000 ms the ally still counts as active.
    feed(analyzer, Line{"ENCOUNTER_END"}, k_t0 + 600'000);
    ASSERT_EQ(analyzer.active_members().size(), 2u);
    EXPECT_EQ(analyzer.active_members()[0]->guid, k_ally);
    // One millisecond more drops the ally, while k_other, first seen 1 ms later, is now exactly
    // 600,000 ms old and stays.
    feed(analyzer, Line{"ENCOUNTER_END"}, k_t0 + 600'001);
    ASSERT_EQ(analyzer.active_members().size(), 1u);
    EXPECT_EQ(analyzer.active_members()[0]->guid, k_other);
    // The kind follows the active members: it stays "raid" while the one with the raid flag
    // remains, and turns to "solo" once nobody is left.
    EXPECT_EQ(analyzer.group_kind(), "raid");
    feed(analyzer, Line{"ENCOUNTER_END"}, k_t0 + 600'002);
    EXPECT_EQ(analyzer.group_kind(), "solo");
}

TEST(GroupAnalyzer, AClockSteppingBackStartsTheWindowsAfresh) {
    GroupAnalyzer analyzer;
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0);
    feed(analyzer, aura(k_ally, "Vaelis-Draenor", k_party_flags), k_t0);
    // Each hit is worth 100, so a total tells how many of them are still in the queue.
    const auto hit = [&](std::int64_t at_ms) {
        feed(analyzer, spell_damage(k_boss, "E.D.N.A.", k_hostile_npc, k_me, "Brimstone-Draenor", k_own_flags, "100"),
             at_ms);
    };
    hit(k_t0);
    // Lines a few seconds out of order are no step back.
    feed(analyzer, aura(k_other, "Thundertusk-Draenor", k_party_flags), k_t0 - 5000);
    EXPECT_EQ(analyzer.active_members().size(), 2u);
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0, k_t0).size(), 1u);
    EXPECT_TRUE(analyzer.last_engaged_ms().has_value());

    // An hour back: what was seen "later" is not seen in the new stretch of the log.
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0 - 3'600'000);
    EXPECT_TRUE(analyzer.active_members().empty());
    EXPECT_EQ(analyzer.group_kind(), "solo");
    EXPECT_TRUE(analyzer.damage_taken_in_window(k_t0, k_t0).empty());
    EXPECT_FALSE(analyzer.last_engaged_ms().has_value());
    // The member is kept with its name, but its time is replaced by a marker. Its old time lies
    // ahead of the new lines and would otherwise make it look recently seen.
    EXPECT_EQ(analyzer.member_by_guid(k_ally)->last_seen_ms, k_not_seen_since_step_back);
    EXPECT_EQ(analyzer.member_by_guid(k_ally)->name, "Vaelis-Draenor");

    // Seen again, a member is active again; the trimming of damage queues goes on from the new time.
    feed(analyzer, aura(k_ally, "Vaelis-Draenor", k_party_flags), k_t0 - 3'599'000);
    ASSERT_EQ(analyzer.active_members().size(), 1u);
    EXPECT_EQ(analyzer.active_members()[0]->guid, k_ally);
    hit(k_t0 - 3'599'000);
    // Both hits lie inside the window asked for below, but the second comes 1801 s after the first
    // and trims it, so the total is 100 and not 200. An entry left over from before the step back
    // would also show up as extra damage.
    hit(k_t0 - 3'599'000 + 1'801'000);
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0 - 3'600'000, k_t0),
              (std::vector<DamageTakenTotal>{{"Brimstone-Draenor", 100}}));
}

TEST(GroupAnalyzer, ExcludesAnEntryOfThePlayerMadeBeforeItWasKnown) {
    GroupAnalyzer analyzer;
    // The player is not known yet, so this line files the player's own GUID as an ordinary member
    // without a name.
    feed(analyzer, combatant_info(k_me, "0", "264"), k_t0);
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0);
    feed(analyzer, Line{"SPELL_CAST_SUCCESS", k_me, "Brimstone-Draenor", "0x511"}, k_t0);
    EXPECT_EQ(analyzer.member_by_guid(k_me)->name, "Brimstone-Draenor");
    // The entry has a name by now, so it is missing from the list because it is the player and not
    // because it is nameless.
    EXPECT_TRUE(analyzer.active_members().empty());
    EXPECT_EQ(analyzer.group_kind(), "solo");
}

TEST(GroupAnalyzer, SumsDamageTakenPerSecondOverHalfAnHour) {
    GroupAnalyzer analyzer;
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0);
    const auto hit = [&](std::int64_t at_ms, std::string_view amount) {
        feed(analyzer, spell_damage(k_boss, "E.D.N.A.", k_hostile_npc, k_me, "Brimstone-Draenor", k_own_flags, amount),
             at_ms);
    };
    hit(k_t0 + 100, "1000");
    hit(k_t0 + 900, "500.5");
    // Both ends of the window are k_t0, yet the hits 100 and 900 ms later are counted: damage is
    // kept per whole second, and the two share one, giving 1000 + 500.5 = 1500.5.
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0, k_t0),
              (std::vector<DamageTakenTotal>{{"Brimstone-Draenor", 1500.5}}));
    // Zero, negative and unreadable amounts leave no entry at all, so the window below has no rows
    // rather than a row with the total 0.
    hit(k_t0 + 1000, "0");
    hit(k_t0 + 1000, "-5");
    hit(k_t0 + 1000, "x");
    EXPECT_TRUE(analyzer.damage_taken_in_window(k_t0 + 1000, k_t0 + 1999).empty());

    hit(k_t0 + 1'800'000, "1");  // 1800 s after the first entry: it stays
    // The first second is still in the queue: 1500.5 + 1 = 1501.5.
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0, k_t0 + 1'800'999).front().total, 1501.5);
    hit(k_t0 + 1'801'000, "2");  // 1801 s after it: it goes
    // The new hit has pushed out the first second, which leaves 1 + 2 = 3.
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0, k_t0 + 1'801'999).front().total, 3.0);
    // A line earlier than the queue's last second is appended, not merged.
    hit(k_t0 + 1'800'500, "4");
    // The late hit belongs to second 1800 and adds to the 1 already there, giving 5, while second
    // 1801 below keeps its 2.
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0 + 1'800'000, k_t0 + 1'800'999).front().total, 5.0);
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0 + 1'801'000, k_t0 + 1'801'000).front().total, 2.0);
}

TEST(GroupAnalyzer, TracksDamageOfThePlayerAndMembersOnly) {
    GroupAnalyzer analyzer;
    // The unit is not a group member on this line, so the 100 is dropped. It is not added later
    // either, when the same unit joins the group.
    const Line to_stranger =
        spell_damage(k_boss, "E.D.N.A.", k_hostile_npc, k_other, "Thundertusk-Draenor", "0x548", "100");
    feed(analyzer, to_stranger, k_t0);
    feed(analyzer, aura(k_other, "Thundertusk-Draenor", k_party_flags), k_t0 + 1);
    // Met first as the destination of a damage line: counted on that line.
    feed(analyzer, spell_damage(k_boss, "E.D.N.A.", k_hostile_npc, k_ally, "Vaelis-Draenor", k_party_flags, "70"),
         k_t0 + 2);
    // A swing has its amount in field 28, so the line needs more than 28 fields; the 30 set here
    // is the only damage counted for k_other.
    Line swing("SWING_DAMAGE", 35);
    swing.source(k_boss, "E.D.N.A.", k_hostile_npc).dest(k_other, "Thundertusk-Draenor", k_party_flags).set(28, "30");
    feed(analyzer, swing, k_t0 + 3);
    // With 28 fields the last index is 27, so there is no amount to read and the line adds
    // nothing.
    Line short_swing("SWING_DAMAGE", 28);  // no field 28
    short_swing.source(k_boss, "E.D.N.A.", k_hostile_npc).dest(k_other, "Thundertusk-Draenor", k_party_flags);
    feed(analyzer, short_swing, k_t0 + 4);
    Line heal = spell_damage(k_boss, "E.D.N.A.", k_hostile_npc, k_other, "Thundertusk-Draenor", k_party_flags, "99");
    // Only the event name changes and the 99 stays in place, which shows that the name decides
    // whether a line is damage.
    heal.set(0, "SPELL_HEAL");
    feed(analyzer, heal, k_t0 + 5);
    // The rows come with the larger total first, 70 before 30, although k_other has the greater
    // GUID and was met earlier.
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0, k_t0 + 10),
              (std::vector<DamageTakenTotal>{{"Vaelis-Draenor", 70}, {"Thundertusk-Draenor", 30}}));
}

TEST(GroupAnalyzer, DamageRowsOrderEqualTotalsByGuidAndNameTheUnits) {
    GroupAnalyzer analyzer;
    // The GUIDs are fed out of order, so rows listed in order of arrival would fail the check
    // below.
    const std::vector<std::string> guids = {"Player-9-0F", "Player-9-0A", "Player-9-0C", "Player-9-0B"};
    for (const std::string& guid : guids) {
        // substr(9) cuts off "Player-9-", so "Player-9-0F" is named "M0F". The damage line calls
        // every unit "x", and the rows must show the name learned here instead.
        feed(analyzer, aura(guid, "M" + guid.substr(9), k_party_flags), k_t0);
        feed(analyzer, spell_damage(k_boss, "E.D.N.A.", k_hostile_npc, guid, "x", k_party_flags, "10"), k_t0);
    }
    // "nil" names nobody, so only the next line makes this GUID the player.
    feed(analyzer, aura(k_me, "nil", k_own_flags), k_t0);
    EXPECT_FALSE(analyzer.my_guid().has_value());
    feed(analyzer, Line{"SPELL_CAST_SUCCESS", k_me, "Brimstone-Draenor", std::string(k_own_flags)}, k_t0);
    // The player's row likewise uses the known name and not the "x" of this line.
    feed(analyzer, spell_damage(k_boss, "E.D.N.A.", k_hostile_npc, k_me, "x", k_own_flags, "20"), k_t0);
    EXPECT_EQ(analyzer.damage_taken_in_window(k_t0 - 1, k_t0),
              (std::vector<DamageTakenTotal>{
                  {"Brimstone-Draenor", 20}, {"M0A", 10}, {"M0B", 10}, {"M0C", 10}, {"M0F", 10}}));
    // This window covers only the second before k_t0, where nothing was hit, so it has no rows.
    EXPECT_TRUE(analyzer.damage_taken_in_window(k_t0 - 1000, k_t0 - 1).empty());
}

TEST(GroupAnalyzer, TakesThePlayersPositionFromTheAdvancedBlock) {
    GroupAnalyzer analyzer;
    // Builds a cast whose advanced block describes the unit in field 12. The position is read from
    // fields 26 and 27 and the map id from 28.
    const auto cast = [](std::string_view guid, std::string_view x, std::string_view map) {
        Line line("SPELL_CAST_SUCCESS", 31);
        line.source(guid, "Brimstone-Draenor", k_own_flags).set(12, guid).set(13, "0000000000000000");
        return line.set(14, "100").set(15, "1000").set(26, x).set(27, "-2.5").set(28, map);
    };
    feed(analyzer, cast(k_me, "1.25", "2214"), k_t0);
    EXPECT_EQ(analyzer.position(), (PlayerPosition{1.25, -2.5, 2214, k_t0}));
    // This line and the next two each have one unreadable value: an x that is no number, an empty
    // map id, and a map id that is not whole. A single bad value rejects the whole position, so no
    // mix of old and new numbers can arise.
    feed(analyzer, cast(k_me, "x", "2214"), k_t0 + 1);
    feed(analyzer, cast(k_me, "3", ""), k_t0 + 1);
    feed(analyzer, cast(k_me, "3", "22.1"), k_t0 + 1);
    Line other = cast(k_me, "3", "2215");
    // The player is still the source, but the block now describes the ally, whose place must not
    // be taken for the player's.
    other.set(12, k_ally);
    feed(analyzer, other, k_t0 + 1);
    // The time is still k_t0 as well, so a rejected line does not make the old position look
    // newer.
    EXPECT_EQ(analyzer.position(), (PlayerPosition{1.25, -2.5, 2214, k_t0}));
}

TEST(GroupAnalyzer, NotesWhenTheGroupLastEngagedAnEnemy) {
    GroupAnalyzer analyzer;
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0);
    EXPECT_FALSE(analyzer.last_engaged_ms().has_value());
    feed(analyzer, spell_damage(k_me, "Brimstone-Draenor", k_own_flags, k_boss, "E.D.N.A.", k_hostile_npc, "5"),
         k_t0 + 10);
    // An aura on oneself involves no enemy: the time of the last line moves on to 20, and the time
    // of the last fight stays at 10.
    feed(analyzer, aura(k_me, "Brimstone-Draenor", k_own_flags), k_t0 + 20);
    EXPECT_EQ(analyzer.last_engaged_ms(), k_t0 + 10);
    EXPECT_EQ(analyzer.last_line_ms(), k_t0 + 20);
}

TEST(GroupAnalyzer, FeedLineParsesRawText) {
    GroupAnalyzer analyzer;
    // Text without a readable time is skipped as a whole and does not even count as the last line.
    analyzer.feed_line("no time here");
    EXPECT_FALSE(analyzer.last_line_ms().has_value());
    // The comma inside the quotes belongs to the zone name. A plain split at commas would cut the
    // name short and move the 8 one field further.
    analyzer.feed_line(R"(12/16/2026 20:05:09.5440  ZONE_CHANGE,2649,"The Stonevault, Lower",8)");
    EXPECT_EQ(analyzer.zone(), (ZoneInfo{"The Stonevault, Lower", 2649, 8}));
    EXPECT_TRUE(analyzer.last_line_ms().has_value());
}

}  // namespace
}  // namespace brimvale::roster
