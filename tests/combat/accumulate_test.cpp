/*
 * Feeds hand-built combat log lines, already split into fields, to two accumulators and checks
 * what they leave behind. `accumulate_pull` fills the statistics of a whole pull, crediting a
 * pet's work to its owner; `accumulate_me` fills those of one player. Both update the struct they
 * are given line by line, so order matters: a death takes the last lethal hit before it, and a
 * finished cast looks back for its start. The field count matters as well, since it can decide
 * which positions are read.
 */
#include "combat/accumulate.h"

#include "combat/coach_data.h"
#include "combat/unit_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

const std::string k_me = "Player-1-ME";
const std::string k_mate = "Player-1-MATE";
const std::string k_pet = "Pet-0-1-PET";
const std::string k_boss = "Creature-0-1-BOSS";

// A unit event of `size` fields, every field past the units "0".
struct Line {
    std::vector<std::string> fields;
    // The checks on `size` let a test build a line too short for some fields; field 0 is written
    // regardless, so `size` must be at least 1. Amounts left unset read as 0.
    Line(std::string event, std::size_t size, std::string source, std::string dest) : fields(size, "0") {
        fields[0] = std::move(event);
        if (size > 1) fields[1] = std::move(source);
        if (size > 2) fields[2] = "Source Name";
        if (size > 5) fields[5] = std::move(dest);
        if (size > 6) fields[6] = "Dest Name";
    }
    // There is no range check, so `index` must be below the size: 30 is the last field of a
    // 31-field line. The returned reference allows chaining on a temporary, which must be used in
    // the same statement or copied into a `Line`, as the lambdas below do by returning one.
    Line& set(std::size_t index, std::string value) {
        fields[index] = std::move(value);
        return *this;
    }
    // The views point into `fields`, so the line must outlive them and must not be changed while
    // they are in use.
    [[nodiscard]] std::vector<std::string_view> views() const { return {fields.begin(), fields.end()}; }
};

OwnerOf pets_of_me(const UnitTexts& owners) {
    OwnerOf owner;
    owner.my_guid = k_me;
    // Keeps a pointer, so the map must outlive the returned value; `feed` holds it in a local
    // variable for the length of the call.
    owner.pet_owners = &owners;
    return owner;
}

std::optional<bool> feed(PullStats& stats, const Line& line, std::int64_t at_ms = 0) {
    const UnitTexts owners = {{k_pet, k_me}};
    return accumulate_pull(stats, line.views(), at_ms, pets_of_me(owners));
}

TEST(AccumulatePull, DamageAmountsAndOverkillAtTheirFields) {
    PullStats stats;
    // The result depends on the event: nothing for the swing, true for the direct spell and the
    // ranged hit, false for the periodic and shield damage.
    EXPECT_EQ(feed(stats, Line("SWING_DAMAGE", 31, k_me, k_boss).set(28, "100").set(30, "5")), std::nullopt);
    // The 7 at field 28, where a swing has its amount, must be ignored for a spell.
    EXPECT_EQ(feed(stats, Line("SPELL_DAMAGE", 41, k_pet, k_boss).set(31, "1000").set(28, "7")), std::optional(true));
    EXPECT_EQ(feed(stats, Line("SPELL_PERIODIC_DAMAGE", 39, k_me, k_boss).set(31, "10")), std::optional(false));
    EXPECT_EQ(feed(stats, Line("RANGE_DAMAGE", 40, k_mate, k_boss).set(31, "1")), std::optional(true));
    EXPECT_EQ(feed(stats, Line("DAMAGE_SHIELD", 34, k_mate, k_me).set(31, "2")), std::optional(false));
    // 100 + 1000 from the pet + 10 gives 1110, with the swing's overkill of 5 not taken off. The
    // mate has 1, because the shield damage of 2 hit a player.
    EXPECT_EQ(stats.damage_done, (NameTotals{{k_me, 1110}, {k_mate, 1}}));

    // Lethal hits: swing overkill at 30, spell overkill at 33; -1 is no overkill.
    feed(stats, Line("SWING_DAMAGE", 31, k_boss, k_me).set(2, "Boss").set(28, "300").set(30, "0"));
    // An overkill of 0 already counts as lethal.
    EXPECT_EQ(stats.last_lethal_hits.at(k_me), (LethalHit{"melee", "Melee", "Boss", 300, 0}));
    feed(stats, Line("SPELL_DAMAGE", 41, k_boss, k_me).set(9, "77").set(10, "Crush").set(31, "400").set(33, "-1"));
    // The hit with overkill -1 did not replace the swing.
    EXPECT_EQ(stats.last_lethal_hits.at(k_me).spell_id, "melee");
    feed(stats, Line("SPELL_DAMAGE", 41, k_boss, k_me).set(9, "77").set(10, "Crush").set(31, "400").set(33, "12"));
    EXPECT_EQ(stats.last_lethal_hits.at(k_me), (LethalHit{"77", "Crush", "Source Name", 400, 12}));
    // Player on player: no damage, but the lethal hit is kept.
    feed(stats, Line("SPELL_DAMAGE", 41, k_mate, k_me).set(31, "5000").set(33, "1"));
    EXPECT_EQ(total_of(stats.damage_done, k_mate), 1);
    EXPECT_EQ(stats.last_lethal_hits.at(k_me).amount, 5000);
    // Too short for its overkill field: overkill reads 0, so the hit is lethal with amount 0.
    feed(stats, Line("SPELL_DAMAGE", 12, k_boss, k_mate));
    EXPECT_EQ(stats.last_lethal_hits.at(k_mate).amount, 0);
}

TEST(AccumulatePull, BossHealthFromTheAdvancedBlock) {
    PullStats stats;
    feed(stats, Line("SPELL_DAMAGE", 41, k_me, k_boss).set(12, k_boss).set(14, "450000").set(15, "1000000"));
    EXPECT_EQ(stats.boss_health, (std::pair(450000.0, 1000000.0)));
    // The first line's block describes the unit that was hit. Here it names another unit, and in
    // the swing below field 12 is not where the GUID stands, as a swing's block starts at 9. Both
    // must leave the health as it was.
    feed(stats, Line("SPELL_DAMAGE", 41, k_me, k_boss).set(12, "Creature-0-1-OTHER").set(14, "1"));
    feed(stats, Line("SWING_DAMAGE", 41, k_me, k_boss).set(12, k_boss).set(14, "1"));
    EXPECT_EQ(stats.boss_health, (std::pair(450000.0, 1000000.0)));
}

TEST(AccumulatePull, HealingAndAbsorbs) {
    PullStats stats;
    // Healing counts without its overheal, taken from field 33: 1000 - 200 = 800, credited to the
    // pet's owner.
    feed(stats, Line("SPELL_HEAL", 35, k_pet, k_me).set(32, "1000").set(33, "200"));
    feed(stats, Line("SPELL_PERIODIC_HEAL", 35, k_mate, k_me).set(32, "100").set(33, "300"));
    // 22 fields and more: caster at 12, amount at 19; fewer: caster at 9, amount at 16.
    feed(stats, Line("SPELL_ABSORBED", 22, k_boss, k_me).set(12, k_mate).set(19, "50").set(9, k_me).set(16, "9"));
    // Fields 12 and 19 exist in this shorter line too and hold decoys, so reading the longer
    // layout would credit the mate with 9.
    feed(stats, Line("SPELL_ABSORBED", 21, k_boss, k_me).set(9, k_pet).set(16, "7").set(12, k_mate).set(19, "9"));
    feed(stats, Line("SPELL_HEAL", 35, k_boss, k_boss).set(32, "1000"));
    // 800 + 7 = 807 for the player. For the mate 100 - 300 + 50 = -150, so a negative net heal is
    // not raised to 0. The boss healing itself is left out.
    EXPECT_EQ(stats.healing_done, (NameTotals{{k_me, 807}, {k_mate, -150}}));
}

TEST(AccumulatePull, DeathsInterruptsAndTrackedCasts) {
    PullStats stats;
    stats.tracked_spells = {"99"};
    feed(stats, Line("UNIT_DIED", 9, "0000000000000000", k_mate), 1000);
    feed(stats, Line("SPELL_DAMAGE", 41, k_boss, k_mate).set(9, "5").set(10, "Slam").set(31, "9").set(33, "3"));
    feed(stats, Line("UNIT_DIED", 9, "0000000000000000", k_mate), 2000);
    feed(stats, Line("UNIT_DIED", 9, "0000000000000000", k_mate), 3000);
    feed(stats, Line("UNIT_DIED", 9, "0000000000000000", k_boss), 3000);
    ASSERT_EQ(stats.deaths.size(), 3u);
    EXPECT_EQ(stats.deaths[0].killing_blow, std::nullopt);
    // A death does not use up the lethal hit: with no new one in between, the next death of the
    // same player gets the same killing blow. The first death came before such a hit and has none.
    EXPECT_EQ(stats.deaths[1].killing_blow, stats.deaths[2].killing_blow);
    EXPECT_EQ(stats.deaths[2].at_ms, 3000);
    EXPECT_EQ(stats.deaths[2].name, "Dest Name");

    feed(stats, Line("SPELL_CAST_START", 12, k_boss, "").set(9, "99").set(10, "Storm"), 10);
    feed(stats, Line("SPELL_CAST_START", 12, k_boss, "").set(9, "98").set(10, "Other"), 20);
    feed(stats, Line("SPELL_CAST_START", 12, k_boss, "").set(9, "99").set(10, "Storm"), 30);
    // Field 12 names the interrupted spell. The mark goes to the latest cast of it, begun at 30,
    // and not to the one begun at 10.
    feed(stats, Line("SPELL_INTERRUPT", 14, k_pet, k_boss).set(12, "99"));
    feed(stats, Line("SPELL_INTERRUPT", 14, k_boss, k_mate).set(12, "99"));
    ASSERT_EQ(stats.tracked_casts.size(), 2u);
    EXPECT_FALSE(stats.tracked_casts[0].interrupted);
    EXPECT_TRUE(stats.tracked_casts[1].interrupted);
    // The pet's interrupt goes to its owner. The boss is counted under its own GUID, although its
    // healing is not counted.
    EXPECT_EQ(stats.interrupt_counts, (NameTotals{{k_me, 1}, {k_boss, 1}}));
}

// One `source_is_me` holds for the whole list, so lines from the pet or the boss arrive with it
// set as well. The accumulator still has to look at the GUIDs, as with the pet's Bite, which must
// not become a cast.
MyStats feed_me(const std::vector<std::pair<std::int64_t, Line>>& lines, bool source_is_me = true) {
    MyStats me;
    for (const auto& [at_ms, line] : lines) accumulate_me(me, line.views(), at_ms, k_me, source_is_me, coach_table());
    return me;
}

TEST(AccumulateMe, CastsPairWithTheirStartWithinTenSeconds) {
    const auto start = [](std::string id) { return Line("SPELL_CAST_START", 12, k_me, "").set(9, std::move(id)); };
    const auto success = [](std::string id, std::string name) {
        return Line("SPELL_CAST_SUCCESS", 12, k_me, "").set(9, std::move(id)).set(10, std::move(name));
    };
    const MyStats me = feed_me({
        {1000, start("1")},
        {10999, success("1", "Fireball")},
        {20000, start("2")},
        {30000, success("2", "Frostbolt")},
        {40000, start("3")},
        {41000, success("3", "Healthstone")},
        {42000, success("3", "Fireball")},
        {50000, start("4")},
        {45000, success("4", "Fireball")},
        {46000, success("5", "Kick")},
        {47000, success("6", "Barkskin")},
        {48000, Line("SPELL_CAST_SUCCESS", 12, k_pet, "").set(10, "Bite")},
    });
    // 1000 to 10999 is 9999 ms and pairs; 20000 to 30000 is exactly 10000 and does not, so that
    // cast begins at its own success. Healthstone uses up the start at 40000 without being a cast,
    // leaving Fireball unpaired at 42000. A start later than its success, 50000 against 45000,
    // still pairs. Kick and Barkskin are not listed as casts.
    EXPECT_EQ(me.casts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1000, 10999}, {30000, 30000}, {42000, 42000}, {50000, 45000}}));
    ASSERT_EQ(me.consumables.size(), 1u);
    EXPECT_EQ(me.consumables[0].kind, "healthstone");
    EXPECT_EQ(me.defensives, (std::vector<std::pair<std::string, std::int64_t>>{{"Barkskin", 47000}}));
    // A success removes the start of its spell even when that start is too old to pair with, as
    // for spell 2.
    EXPECT_TRUE(me.cast_starts.empty());
}

TEST(AccumulateMe, PlayerTablesAndHealth) {
    const auto block = [](std::string guid, std::string hp) {
        return Line("SPELL_HEAL", 35, k_mate, k_me).set(12, std::move(guid)).set(14, std::move(hp)).set(15, "1000");
    };
    const MyStats me = feed_me({
        {0, Line("SPELL_AURA_APPLIED", 9, k_mate, k_me).set(3, "0x512").set(7, "0x511")},
        {1, Line("SWING_DAMAGE", 31, k_boss, k_me).set(28, "70")},
        {2, Line("SWING_DAMAGE", 31, k_me, k_boss)},
        {3, Line("SWING_MISSED", 12, k_me, k_boss)},
        {4, Line("SWING_MISSED", 12, k_pet, k_boss)},
        {5, Line("SPELL_DAMAGE", 41, k_boss, k_me).set(10, "Slam").set(31, "30")},
        {6, Line("SPELL_PERIODIC_DAMAGE", 41, k_boss, k_me).set(10, "Slam").set(31, "40")},
        {7, block(k_me, "500")},
        {8, block(k_me, "0")},
        {9, block(k_me, "700")},
        {10, block(k_mate, "1")},
        {11, Line("SPELL_INTERRUPT", 14, k_pet, k_boss).set(13, "Storm")},
        {12, Line("UNIT_DIED", 9, "0000000000000000", k_me)},
        {13, Line("SPELL_AURA_APPLIED", 9, "Player-1-RAID", k_me).set(3, "0x514").set(7, "0x511")},
    });
    EXPECT_TRUE(me.player_seen);
    // Damage is summed by spell name, direct and periodic together: Slam is 30 + 40 in two hits.
    EXPECT_EQ(me.damage_taken, (NameTotals{{"Melee", 70}, {"Slam", 70}}));
    EXPECT_EQ(me.damage_taken_hits, (NameTotals{{"Melee", 1}, {"Slam", 2}}));
    // The player's own swings count whether they hit or miss; the pet's miss at 4 does not.
    EXPECT_EQ(me.swings, (std::vector<std::int64_t>{2, 3}));
    // 500 of 1000 is the lowest that counts. The reading of 0 is passed over, and the 1 belongs to
    // the mate.
    EXPECT_EQ(me.min_hp_pct, std::optional(50.0));
    EXPECT_EQ(me.interrupted_spells, std::vector<std::string>{"Storm"});
    EXPECT_EQ(me.died_at, std::optional<std::int64_t>(12));
    // Listed in the order they were first seen, without the player.
    EXPECT_EQ(me.group_guids, (std::vector<std::string>{k_mate, "Player-1-RAID"}));
}

TEST(AccumulateMe, CombatantInfoNamesNoGroupPlayer) {
    // Stat fields that read as group flags: 0x7474 behind "7328", 0x1404 behind the mate's GUID.
    const std::vector<std::vector<std::string>> lines = {
        {"COMBATANT_INFO", "Player-60-0B44FD5A", "32368", "3200", "96398", "7328", "0", "7474", "0"},
        {"COMBATANT_INFO", k_mate, "5000", "1404", "4002", "4002", "0", "1404", "0"},
    };
    using Guid = std::optional<std::string_view>;
    // Runs with the player known and unknown, as group members are collected in both states.
    for (const Guid guid : {Guid(k_me), Guid()}) {
        MyStats me;
        // In the unit events built above, fields 3 and 7 hold the flags of the units at 1 and 5.
        // Here the same positions hold stats, so the second line would otherwise pair the mate's
        // GUID with "1404".
        for (const std::vector<std::string>& line : lines) {
            const std::vector<std::string_view> views(line.begin(), line.end());
            accumulate_me(me, views, 0, guid, false, coach_table());
        }
        EXPECT_EQ(me.group_guids, std::vector<std::string>{}) << guid.has_value();
    }
}

TEST(AccumulateMe, GroupBeforeThePlayerIsKnown) {
    MyStats me;
    const Line line = Line("SPELL_AURA_APPLIED", 9, k_me, k_mate).set(3, "0x512").set(7, "0x80000512");
    accumulate_me(me, line.views(), 0, std::nullopt, false, coach_table());
    // With no player known yet, the player's own GUID is taken as a group member. The mate, whose
    // flags are 0x80000512, is not.
    EXPECT_EQ(me.group_guids, std::vector<std::string>{k_me});
    EXPECT_FALSE(me.player_seen);
    // The same `me` is passed again, now with the GUID, which is stored and lets the player be
    // seen.
    accumulate_me(me, line.views(), 0, k_me, false, coach_table());
    EXPECT_EQ(me.my_guid, std::optional<std::string>(k_me));
    EXPECT_TRUE(me.player_seen);
}

}  // namespace
}  // namespace brimvale::combat
