/*
 * Feeds short scripted logs to PullSummarizer and checks which pulls close, at which line, and
 * with what numbers. The builders at the top turn a time and field texts into a CombatLine; feed
 * runs a list of them and gathers the summaries returned on the way, and flush brings out what can
 * still be closed at the end. A summarizer carries state from line to line, such as the open pull,
 * the player's GUID, pet owners and buffered casts, so independent cases use separate ones. Many
 * times lie one millisecond either side of a limit. The last two tests call the helper functions
 * directly.
 */
#include "combat/summarizer.h"

#include "combat/coach_data.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

const std::string k_me_guid = "Player-1-ME";
// A second character that the tests log with the same flags as k_me_guid, 0x511, so that only the
// GUID tells the two apart.
const std::string k_other_me = "Player-1-ALT";
const std::string k_mate_guid = "Player-1-MATE";
const std::string k_boar = "Creature-0-1-BOAR";
const std::string k_wolf = "Creature-0-1-WOLF";

CombatLine make_line(std::int64_t at_ms, std::vector<std::string> fields) {
    const std::vector<std::string_view> views(fields.begin(), fields.end());
    return CombatLine(at_ms, views);
}

// A unit event with 34 fields; the amount sits at 31 (28 for swings).
CombatLine unit_event(std::int64_t at_ms, std::string event, const std::string& source, std::string source_flags,
                      const std::string& dest, std::string dest_flags, std::string amount = "1000",
                      std::string dest_name = "Boar") {
    // Fields that are not set below stay "0", including those from 9 on where an advanced block
    // would name a unit and its owner; a test that needs them fills them in itself.
    std::vector<std::string> fields(34, "0");
    fields[0] = std::move(event);
    fields[1] = source;
    // Every source but k_me_guid gets this one name, so a row called "Source" in the expected
    // results is the mate or, where pets are counted, the mate with the pet.
    fields[2] = source == k_me_guid ? "Me" : "Source";
    fields[3] = std::move(source_flags);
    fields[5] = dest;
    fields[6] = std::move(dest_name);
    fields[7] = std::move(dest_flags);
    // The event text has been moved into fields[0] by now, so the test has to read it there. A
    // swing has no three spell fields, which puts its amount 3 places earlier.
    fields[fields[0] == "SWING_DAMAGE" ? 28 : 31] = std::move(amount);
    return make_line(at_ms, std::move(fields));
}

// The standard activity of these tests: 1000 damage by the player to a hostile creature. It opens
// a combat pull when none is open and extends one that is.
CombatLine my_hit(std::int64_t at_ms, const std::string& target = k_boar, std::string name = "Boar") {
    return unit_event(at_ms, "SPELL_DAMAGE", k_me_guid, "0x511", target, "0xa48", "1000", std::move(name));
}

CombatLine encounter_start(std::int64_t at_ms, std::string id = "2854") {
    return make_line(at_ms, {"ENCOUNTER_START", std::move(id), "Boss", "16", "20", "2652"});
}

// The id stays 2854 whatever the start line had. A killed text of "1" gives a kill and "0" a wipe,
// and fight_ms may be a text that is no number.
CombatLine encounter_end(std::int64_t at_ms, std::string killed, std::string fight_ms) {
    return make_line(at_ms, {"ENCOUNTER_END", "2854", "Boss", "16", "20", std::move(killed), std::move(fight_ms)});
}

// Does not flush, so an empty result means that no line closed a pull worth keeping, not that none
// is open.
std::vector<PullSummary> feed(PullSummarizer& summarizer, const std::vector<CombatLine>& lines) {
    std::vector<PullSummary> all;
    for (const CombatLine& line : lines) {
        for (PullSummary& summary : summarizer.feed_line(line)) all.push_back(std::move(summary));
    }
    return all;
}

TEST(PullSummarizer, EncounterClosesMoreThanTwoSecondsAfterItsEnd) {
    PullSummarizer summarizer;
    EXPECT_TRUE(feed(summarizer, {encounter_start(0), my_hit(100), encounter_end(10'000, "1", "9500")}).empty());
    EXPECT_TRUE(summarizer.has_ended_encounter());
    // This is exactly 2000 ms after the end, which still counts as grace time; one millisecond
    // more closes the encounter.
    EXPECT_TRUE(summarizer.feed_line(my_hit(12'000)).empty());
    const auto closed = summarizer.feed_line(my_hit(12'001));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].pull_kind, "boss");
    EXPECT_EQ(closed[0].result, "kill");
    // Comes from the fight time of 9500 ms in the end line, not from the 10000 ms between the
    // start and end lines.
    EXPECT_EQ(closed[0].duration_sec, 9.5);
    EXPECT_EQ(closed[0].pull_number, 1u);
    EXPECT_EQ(closed[0].encounter_id, 2854);
    EXPECT_EQ(closed[0].difficulty, 16);
    EXPECT_EQ(closed[0].group_size, 20);
    // The line after the grace time is handled as any other: it opens a combat pull.
    EXPECT_TRUE(summarizer.has_combat_pull());
}

TEST(PullSummarizer, NamesNeverComeFromCombatantInfo) {
    // COMBATANT_INFO carries stats where unit events carry names; its field 5 is no GUID either.
    std::vector<std::string> info = {"COMBATANT_INFO", k_me_guid, "4404", "3872", "4729",
                                     k_mate_guid, "1200", "88", "9"};
    // Lengthens the line so that the fields a unit event would use exist and could be misread.
    info.resize(30, "0");
    PullSummarizer summarizer;
    const auto closed = feed(summarizer, {
        encounter_start(0),
        my_hit(100),
        unit_event(200, "SPELL_DAMAGE", k_mate_guid, "0x512", k_boar, "0xa48"),
        make_line(300, info),
        encounter_end(1000, "1", "1000"),
        my_hit(3500),
    });
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_EQ(closed[0].dps.size(), 2u);
    // Had the stats been taken for names, this row would read "4404", field 2 of the info line.
    EXPECT_EQ(closed[0].dps[0].name, "Me");
    EXPECT_EQ(closed[0].dps[1].name, "Source");
    ASSERT_TRUE(closed[0].coach.has_value());
    EXPECT_EQ(closed[0].coach->player, "Me");
}

TEST(PullSummarizer, CombatantInfoNamesNeitherThePlayerNorTheGroup) {
    // A log begun at the pull: the mate's stat field 3 reads as the player's own flags (0x3451),
    // the real line's fields 5 and 7 as a raid member (0x7474).
    std::vector<std::string> mate_info = {"COMBATANT_INFO", k_mate_guid, "5000", "3451", "4002", "0", "0", "0"};
    std::vector<std::string> raid_info = {"COMBATANT_INFO", "Player-60-0B44FD5A", "32368", "3200",
                                          "96398", "7328", "0", "7474"};
    mate_info.resize(30, "0");
    raid_info.resize(30, "0");
    PullSummarizer summarizer;
    // Both info lines come before any unit event, so flags misread from them would be the first
    // the summarizer sees and could settle who the player is.
    const auto closed = feed(summarizer, {
        encounter_start(0),
        make_line(10, mate_info),
        make_line(20, raid_info),
        my_hit(100),
        unit_event(200, "SPELL_DAMAGE", k_mate_guid, "0x512", k_boar, "0xa48"),
        encounter_end(1000, "1", "1000"),
        my_hit(3500),
    });
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_TRUE(closed[0].coach.has_value());
    EXPECT_EQ(closed[0].coach->player, "Me");
    // The player is not listed in the own group, and the raid member, who appears in the info line
    // alone, is not listed either.
    EXPECT_EQ(closed[0].coach->group, std::vector<std::string>{"Source"});
}

TEST(PullSummarizer, GraceTimeFeedsOnlyDeathsToTheEndedEncounter) {
    PullSummarizer summarizer;
    const auto closed = feed(summarizer, {
        encounter_start(0),
        my_hit(100),
        encounter_end(1000, "0", "nil"),  // no fight time: the log times give 1000 ms
        my_hit(1500),
        unit_event(1600, "UNIT_DIED", "0000000000000000", "0x80000000", k_mate_guid, "0x512", "0", "Mate"),
        encounter_start(2000, "9"),
    });
    // The hit at 1500 falls in the grace time and opens no combat pull, although it would do so at
    // another moment.
    EXPECT_FALSE(summarizer.has_combat_pull());
    // The new start at 2000 closes the ended encounter only 1000 ms after its end, without waiting
    // for the rest of the grace time.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].duration_sec, 1.0);
    EXPECT_EQ(closed[0].result, "wipe");
    ASSERT_EQ(closed[0].deaths.size(), 1u);
    EXPECT_EQ(closed[0].deaths[0].name, "Mate");
    EXPECT_EQ(closed[0].dps.size(), 1u);
    // The hit at 1500 would have made this 2000; of the lines in the grace time only the death at
    // 1600 was added.
    EXPECT_EQ(closed[0].dps[0].total, 1000);
    EXPECT_TRUE(summarizer.has_encounter());
}

TEST(PullSummarizer, CombatPullClosesAfterTheIdleTime) {
    PullSummarizer summarizer;
    EXPECT_EQ(summarizer.idle_ms(), 7000);
    // A gap of exactly 7000 ms keeps the pull open; the next hit comes 7001 ms later and closes
    // it.
    EXPECT_TRUE(feed(summarizer, {my_hit(0), my_hit(7000)}).empty());
    const auto closed = summarizer.feed_line(my_hit(14'001));
    ASSERT_EQ(closed.size(), 1u);
    // Time runs to the last activity at 7000, so the idle wait is not part of the duration.
    EXPECT_EQ(closed[0].duration_sec, 7.0);
    EXPECT_EQ(closed[0].started_at_ms, 0);
    EXPECT_EQ(closed[0].coach->opener, std::optional<std::string>("engaged"));
    ASSERT_TRUE(summarizer.has_combat_pull());
    // Brings the second pull to 5000 ms, the shortest that is kept; without this hit flush would
    // return nothing.
    const auto flushed = feed(summarizer, {my_hit(19'001)});
    EXPECT_TRUE(flushed.empty());
    const auto second = summarizer.flush();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].started_at_ms, 14'001);
    EXPECT_EQ(second[0].pull_number, 2u);
    EXPECT_FALSE(summarizer.has_combat_pull());

    PullSummarizer longer;
    longer.set_idle_ms(30'000);
    EXPECT_TRUE(feed(longer, {my_hit(0), my_hit(30'000)}).empty());
    // The last hit was at 30'000, so the gap is 30'001 ms, one more than the idle time set above.
    EXPECT_EQ(longer.feed_line(my_hit(60'001)).size(), 1u);
}

TEST(PullSummarizer, AClockSteppingBackClosesWhatWaitsForTime) {
    PullSummarizer summarizer;
    EXPECT_TRUE(feed(summarizer, {my_hit(3'600'000), my_hit(3'606'000)}).empty());
    // Five seconds out of order change nothing.
    EXPECT_TRUE(
        summarizer.feed_line(unit_event(3'601'000, "SPELL_AURA_APPLIED", k_me_guid, "0x511", k_me_guid, "0x511")).empty());
    EXPECT_TRUE(summarizer.has_combat_pull());
    // An hour back, the open pull closes at once with its own times; the line opens the next.
    const auto closed = summarizer.feed_line(my_hit(0, k_wolf, "Wolf"));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].started_at_ms, 3'600'000);
    EXPECT_EQ(closed[0].duration_sec, 6.0);
    // The hit on the wolf that caused the closing is not counted in the old pull.
    EXPECT_EQ(closed[0].encounter, "Boar");
    EXPECT_TRUE(summarizer.has_combat_pull());

    // An ended encounter waiting out its grace time closes the same way.
    PullSummarizer boss;
    EXPECT_TRUE(feed(boss, {encounter_start(3'600'000), my_hit(3'600'100), encounter_end(3'610'000, "1", "10000")}).empty());
    // With the clock an hour behind the end line, waiting for two seconds to pass would keep the
    // encounter open for about an hour of log time.
    const auto ended = boss.feed_line(my_hit(1000));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].pull_kind, "boss");
    EXPECT_EQ(ended[0].duration_sec, 10.0);
}

TEST(PullSummarizer, KeepsBossPullsAndCombatPullsOfFiveSeconds) {
    struct Case {
        std::vector<CombatLine> lines;
        std::size_t kept;
    };
    // 4999 ms is dropped and 5000 ms kept, while the boss pull is kept at 800 ms. Flush closes
    // that ended encounter without waiting for its grace time.
    std::vector<Case> cases;
    cases.push_back({{my_hit(0), my_hit(4999)}, 0});
    cases.push_back({{my_hit(0), my_hit(5000)}, 1});
    cases.push_back({{encounter_start(0), encounter_end(800, "1", "800")}, 1});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PullSummarizer summarizer;
        (void)feed(summarizer, cases[i].lines);
        const auto closed = summarizer.flush();
        EXPECT_EQ(closed.size(), cases[i].kept) << i;
        // Dropped pulls do not raise the count, so pull numbers have no gaps.
        EXPECT_EQ(summarizer.pull_count(), cases[i].kept) << i;
    }
}

TEST(PullSummarizer, BoundaryLinesCloseAndDiscard) {
    // A combat pull of 6 s closes at once on a boundary line.
    for (const CombatLine& boundary : {encounter_start(6500), make_line(6500, {"COMBAT_LOG_VERSION", "21"})}) {
        PullSummarizer summarizer;
        (void)feed(summarizer, {my_hit(0), my_hit(6000)});
        EXPECT_EQ(summarizer.feed_line(boundary).size(), 1u);
    }
    // An encounter without its end is dropped by the next start and by a version line.
    PullSummarizer restarted;
    (void)feed(restarted, {encounter_start(0, "1"), my_hit(10), encounter_start(1000, "2"),
                           encounter_end(2000, "1", "1000")});
    const auto closed = restarted.flush();
    ASSERT_EQ(closed.size(), 1u);
    // The dropped first encounter has used up no number. The end line carries neither start's id
    // and still ends the encounter in progress.
    EXPECT_EQ(closed[0].pull_number, 1u);
    // The only hit belonged to the dropped encounter and must not carry over to the next.
    EXPECT_TRUE(closed[0].dps.empty());

    PullSummarizer versioned;
    (void)feed(versioned, {encounter_start(0), my_hit(10), make_line(20, {"COMBAT_LOG_VERSION", "21"})});
    EXPECT_FALSE(versioned.has_encounter());
    // An end line without an encounter in progress makes no pull, neither now nor at the flush.
    EXPECT_TRUE(feed(versioned, {encounter_end(30, "1", "30")}).empty());
    EXPECT_TRUE(versioned.flush().empty());

    // Flush leaves an encounter in progress alone.
    PullSummarizer open;
    (void)feed(open, {encounter_start(0), my_hit(10)});
    EXPECT_TRUE(open.flush().empty());
    EXPECT_TRUE(open.has_encounter());
}

TEST(PullSummarizer, PetOwnersAreBoundedOldestOut) {
    // An evening of raids without a version line: totems and guardians of twenty players, each
    // summon a new GUID.
    const auto totem = [](int i) { return fmt::format("Creature-0-3770-2657-11-5925-{:010X}", i); };
    const auto summon = [&](int i) {
        // Written as raw log text, so this test also passes through the line parser. Time advances
        // by 1 ms per summon: number 149'999 is logged at 18:02:29.999. The remainder by 20
        // spreads the summons over twenty players.
        return fmt::format("12/16 {:02}:{:02}:{:02}.{:03}  SPELL_SUMMON,Player-1329-0A{:06X},\"Stormcaller-Draenor\","
                           "0x514,0x0,{},\"Searing Totem\",0xa28,0x0,3599,\"Searing Totem\",0x4",
                           18 + i / 3'600'000, i / 60'000 % 60, i / 1000 % 60, i % 1000, i % 20, totem(i));
    };
    PullSummarizer summarizer;
    constexpr int k_summons = 150'000;
    for (int i = 0; i < k_summons; ++i) {
        (void)summarizer.feed_line(summon(i));
        // Checked after each line, so that even a brief overshoot is noticed; the ASSERT ends the
        // test at the first one.
        ASSERT_LE(summarizer.pet_owners().size(), UnitTexts::k_units_kept) << "after " << i + 1 << " summons";
    }
    EXPECT_TRUE(summarizer.pet_owners().contains(totem(k_summons - 1)));
    // The last 40'000 entries must survive. This tells dropping the oldest one by one from
    // emptying the whole table when it is full, which could also lose recent owners.
    EXPECT_TRUE(summarizer.pet_owners().contains(totem(k_summons - 40'000)));
    EXPECT_FALSE(summarizer.pet_owners().contains(totem(0)));
    (void)summarizer.feed_line("12/16 21:00:00.000  COMBAT_LOG_VERSION,21,ADVANCED_LOG_ENABLED,1");
    // A version line stands for a reload of the log and forgets all owners.
    EXPECT_EQ(summarizer.pet_owners().size(), 0u);
}

TEST(PullSummarizer, PetsCountForThePlayerTheirAdvancedBlockNames) {
    // A swing whose advanced block (from field 9) names the pet and its owner.
    const auto swing = [](std::int64_t at_ms, const std::string& pet, std::string flags, const std::string& owner) {
        CombatLine line = unit_event(at_ms, "SWING_DAMAGE", pet, std::move(flags), k_boar, "0xa48", "25000");
        // The line is copied into strings so that single fields can be replaced, then built anew
        // with the same time.
        std::vector<std::string> fields(line.fields().begin(), line.fields().end());
        fields[9] = pet;
        fields[10] = owner;
        fields[11] = "90000";
        fields[12] = "100000";
        return make_line(at_ms, std::move(fields));
    };
    const std::string mate_pet = "Pet-0-3770-2657-11-165189-0102A1B2C3";
    const std::string my_pet = "Pet-0-3770-2657-11-165189-0102A1B2C4";
    const std::string guardian = "Creature-0-3770-2657-11-27829-0000AAAAAA";
    // The mate's pet was summoned before a reload, which forgets the summon.
    std::vector<CombatLine> lines = {
        make_line(-2000,
                  {"SPELL_SUMMON", k_mate_guid, "Mate", "0x512", "0x0", mate_pet, "Fang", "0x1112", "0x0", "883"}),
        make_line(-1000, {"COMBAT_LOG_VERSION", "21", "ADVANCED_LOG_ENABLED", "1"}),
        encounter_start(0),
        unit_event(100, "SPELL_DAMAGE", k_me_guid, "0x511", k_boar, "0xa48", "1000000"),
    };
    for (int i = 0; i < 8; ++i) {
        lines.push_back(unit_event(200 + i, "SPELL_DAMAGE", k_mate_guid, "0x512", k_boar, "0xa48", "100000"));
    }
    for (int i = 0; i < 40; ++i) lines.push_back(swing(300 + i, mate_pet, "0x1112", k_mate_guid));
    // The player's own pet counts for the player as before; a unit owned by no player counts for none.
    lines.push_back(swing(400, my_pet, "0x1111", k_me_guid));
    // The owner named here is itself a creature, so these 25'000 must appear in no row.
    lines.push_back(swing(401, guardian, "0x2112", "Creature-0-3770-2657-11-27829-0000BBBBBB"));
    lines.push_back(encounter_end(25'000, "1", "25000"));

    PullSummarizer summarizer;
    (void)feed(summarizer, lines);
    const auto closed = summarizer.flush();
    ASSERT_EQ(closed.size(), 1u);
    std::vector<std::pair<std::string, double>> dps;
    for (const AmountRow& row : closed[0].dps) dps.emplace_back(row.name, row.per_sec);
    // The mate has 8 * 100'000 plus 40 * 25'000 from the pet, 1'800'000 over 25 s. The player has
    // 1'000'000 plus 25'000, which gives 41'000. Without pets the order would be reversed, at
    // 40'000 against 32'000.
    EXPECT_EQ(dps, (std::vector<std::pair<std::string, double>>{{"Source", 72'000}, {"Me", 41'000}}));
    // Only the two pets with a player as owner are stored; the guardian is not.
    EXPECT_EQ(summarizer.pet_owners().size(), 2u);
}

TEST(PullSummarizer, PlayerIsReidentifiedAfterTwentySeconds) {
    const auto aura = [](std::int64_t at_ms, const std::string& guid) {
        return unit_event(at_ms, "SPELL_AURA_APPLIED", guid, "0x511", guid, "0x511");
    };
    PullSummarizer summarizer;
    // Keeps the idle time out of the way: the gap from 6000 to 26'001 would otherwise close the
    // pull before the change of player could.
    summarizer.set_idle_ms(60'000);
    // The player was last seen at 6000, so the line at 26'000 is exactly 20'000 ms later and does
    // not yet change who the player is.
    EXPECT_TRUE(feed(summarizer, {my_hit(0), my_hit(6000), aura(16'000, k_other_me), aura(26'000, k_other_me)}).empty());
    EXPECT_EQ(summarizer.my_guid(), std::optional<std::string>(k_me_guid));
    const auto closed = summarizer.feed_line(aura(26'001, k_other_me));
    // The change of player closes the open pull, which is kept because it ran for 6000 ms. An aura
    // opens no pull, so none is open afterwards.
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_EQ(summarizer.my_guid(), std::optional<std::string>(k_other_me));
    EXPECT_FALSE(summarizer.has_combat_pull());
}

TEST(PullSummarizer, AnAltIsIdentifiedAfterTheClockStepsBack) {
    const auto aura = [](std::int64_t at_ms, const std::string& guid) {
        return unit_event(at_ms, "SPELL_AURA_APPLIED", guid, "0x511", guid, "0x511");
    };
    // A daylight-saving hour, and a day as when session files are joined.
    for (const std::int64_t step : {std::int64_t{3'600'000}, std::int64_t{86'400'000}}) {
        const std::int64_t back = 100'000'000 - step;
        PullSummarizer alt;
        // The step back closes the 6 s pull, but the first line of the alt does not yet replace
        // the player.
        EXPECT_EQ(feed(alt, {my_hit(100'000'000), my_hit(100'006'000), aura(back, k_other_me)}).size(), 1u);
        // The 20 seconds are counted from the first line after the step. Counted from the old
        // time, which is now in the future, they would pass only after an hour or a day.
        EXPECT_TRUE(feed(alt, {aura(back + 20'000, k_other_me)}).empty());
        EXPECT_EQ(alt.my_guid(), std::optional<std::string>(k_me_guid)) << step;
        (void)alt.feed_line(aura(back + 20'001, k_other_me));
        EXPECT_EQ(alt.my_guid(), std::optional<std::string>(k_other_me)) << step;

        // The same character playing on after the step keeps its place.
        PullSummarizer same;
        (void)feed(same, {my_hit(100'000'000), aura(back, k_me_guid), aura(back + 15'000, k_me_guid),
                          aura(back + 30'000, k_other_me)});
        // The player was seen again at back + 15'000, so only 15'000 ms have passed here; at back
        // + 35'001 it is 20'001.
        EXPECT_EQ(same.my_guid(), std::optional<std::string>(k_me_guid)) << step;
        (void)same.feed_line(aura(back + 35'001, k_other_me));
        EXPECT_EQ(same.my_guid(), std::optional<std::string>(k_other_me)) << step;
    }
}

TEST(PullSummarizer, WhatOpensACombatPull) {
    struct Case {
        std::string what;
        CombatLine line;
        std::optional<std::string> opener;
    };
    // An empty opener means that the line must not open a pull. The rows differ in event, flags or
    // amount: a hostile swing of 1500 opens one, while the same swing with amount 0 or from a
    // neutral unit does not.
    const std::vector<Case> cases = {
        {"my hit", my_hit(0), "engaged"},
        {"a party member's hit", unit_event(0, "SPELL_DAMAGE", k_mate_guid, "0x512", k_boar, "0xa48"), std::nullopt},
        {"a hostile miss on me", unit_event(0, "SPELL_MISSED", k_boar, "0xa48", k_me_guid, "0x511"), std::nullopt},
        {"a hostile swing of 0", unit_event(0, "SWING_DAMAGE", k_boar, "0xa48", k_me_guid, "0x511", "0"), std::nullopt},
        {"a hostile swing", unit_event(0, "SWING_DAMAGE", k_boar, "0xa48", k_me_guid, "0x511", "1500"), "ambushed"},
        {"a neutral swing", unit_event(0, "SWING_DAMAGE", k_boar, "0xa28", k_me_guid, "0x511", "1500"), std::nullopt},
        {"my hit on a friend", unit_event(0, "SPELL_DAMAGE", k_me_guid, "0x511", k_boar, "0xa18"), std::nullopt},
        {"my hit on a player", unit_event(0, "SPELL_DAMAGE", k_me_guid, "0x511", k_mate_guid, "0x548"), std::nullopt},
    };
    for (const Case& c : cases) {
        PullSummarizer summarizer;
        (void)summarizer.feed_line(c.line);
        EXPECT_EQ(summarizer.has_combat_pull(), c.opener.has_value()) << c.what;
        if (!c.opener) continue;
        (void)summarizer.feed_line(my_hit(5000));
        // The hit at 5000 makes the pull long enough to be kept. It also shows that the opener
        // stays with the first line: the "ambushed" case is not turned into "engaged" by the
        // player's later hit.
        const auto closed = summarizer.flush();
        ASSERT_EQ(closed.size(), 1u) << c.what;
        EXPECT_EQ(closed[0].coach->opener, c.opener) << c.what;
    }
    // A party member's hit extends a pull that is open.
    PullSummarizer summarizer;
    (void)feed(summarizer, {my_hit(0), unit_event(6000, "SPELL_DAMAGE", k_mate_guid, "0x512", k_boar, "0xa48")});
    // If the mate's hit did not extend the pull, it would last 0 ms, be dropped, and at(0) would
    // throw.
    EXPECT_EQ(summarizer.flush().at(0).duration_sec, 6.0);
}

TEST(PullSummarizer, DeadEnemiesNoLongerOpenOrExtendPulls) {
    PullSummarizer summarizer;
    (void)feed(summarizer, {my_hit(0), my_hit(5000),
                            unit_event(5100, "UNIT_DIED", "0000000000000000", "0x80000000", k_boar, "0xa48")});
    // The boar is dead since 5100, so this hit must neither extend the pull nor count as activity.
    EXPECT_TRUE(feed(summarizer, {my_hit(8000)}).empty());
    // Idle time runs from the hit at 5000, so 12'001 is 7001 ms later. Counted from the death at
    // 5100 it would be 6901 ms, and the pull would stay open.
    const auto closed = summarizer.feed_line(my_hit(12'001));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].duration_sec, 5.0);
    EXPECT_EQ(closed[0].result, "kill");
    // The closing line is again a hit on the dead boar, so it does not open the next pull.
    EXPECT_FALSE(summarizer.has_combat_pull());
}

TEST(PullSummarizer, BufferedCastsReachTheNextCombatPull) {
    const auto cast = [](std::int64_t at_ms, std::string spell) {
        std::vector<std::string> fields = {"SPELL_CAST_SUCCESS", k_me_guid, "Me", "0x511", "0", "", "nil", "0x80000000",
                                           "0", "1", std::move(spell)};
        return make_line(at_ms, std::move(fields));
    };
    struct Case {
        std::vector<CombatLine> lines;
        std::uint64_t casts;
    };
    // Hits are no casts, so the two hits in each row leave the expected count to the buffer alone.
    // A cast's age is measured against the newest cast, not against the start of the pull.
    std::vector<Case> cases;
    // A lone cast 10 s before the pull stays buffered.
    cases.push_back({{cast(-10'000, "Fireball"), my_hit(0), my_hit(5000)}, 1});
    // A cast 3000 ms before a newer one leaves the buffer; 2999 ms before, it stays.
    cases.push_back({{cast(-6000, "Fireball"), cast(-3000, "Frostbolt"), my_hit(0), my_hit(5000)}, 1});
    cases.push_back({{cast(-5999, "Fireball"), cast(-3000, "Frostbolt"), my_hit(0), my_hit(5000)}, 2});
    // An encounter in between does not empty the buffer.
    cases.push_back({{cast(-60'000, "Fireball"), encounter_start(-50'000), encounter_end(-40'000, "1", "10000"),
                      my_hit(0), my_hit(5000)},
                     1});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PullSummarizer summarizer;
        auto closed = feed(summarizer, cases[i].lines);
        for (PullSummary& summary : summarizer.flush()) closed.push_back(std::move(summary));
        // The last row also yields the encounter, closed by the hit at 0, so the combat pull under
        // test is looked up from the back.
        ASSERT_FALSE(closed.empty()) << i;
        EXPECT_EQ(closed.back().coach->activity->casts, cases[i].casts) << i;
    }
}

TEST(PullSummarizer, ReadsZoneDifficultyAndDummies) {
    struct Case {
        std::vector<CombatLine> lines;
        std::string kind;
    };
    // Without a zone line the pull counts as open world; after one with a difficulty it is trash.
    // A single training dummy among the targets outweighs both, even though the first hit was on a
    // boar.
    std::vector<Case> cases;
    cases.push_back({{my_hit(0), my_hit(5000)}, "open_world"});
    cases.push_back({{make_line(0, {"ZONE_CHANGE", "2649", "Vault", "1"}), my_hit(0), my_hit(5000)}, "trash"});
    cases.push_back({{make_line(0, {"ZONE_CHANGE", "2649", "Vault", "1"}), my_hit(0),
                      my_hit(5000, "Creature-0-1-DUMMY", "Cleave Training Dummy")},
                     "dummy"});
    for (const Case& c : cases) {
        PullSummarizer summarizer;
        (void)feed(summarizer, c.lines);
        EXPECT_EQ(summarizer.flush().at(0).pull_kind, c.kind);
    }
}

TEST(FinishCombatPull, RanksTargetsByDamage) {
    CombatPull pull;
    pull.record.started_at_ms = 100;
    pull.last_activity_ms = 5100;
    // Order matters here: it is the order of first contact, which decides the ranking when there
    // is no damage.
    pull.enemies = {{"a1", "A"}, {"b", "B"}, {"a2", "A"}, {"c", "C"}, {"d", "D"}};
    pull.enemy_damage = {{"a1", 10}, {"b", 50}, {"a2", 20}, {"d", 5}};
    pull.killed_enemies = {"a1", "b", "a2", "c"};
    const PullRecord record = finish_combat_pull(pull, coach_table());
    // Enemies of one name are added up: A has 10 + 20 = 30 from two units, between B with 50 and D
    // with 5. C took no damage and is left out as soon as any enemy has some.
    EXPECT_EQ(record.targets, (std::vector<std::string>{"B", "A x2", "D"}));
    EXPECT_EQ(record.label, "B");
    // One living enemy, d, is enough for the pull not to count as a kill, even with the other four
    // dead.
    EXPECT_FALSE(record.killed);
    EXPECT_EQ(record.ended_at_ms, std::optional<std::int64_t>(5100));
    EXPECT_EQ(record.duration_ms, std::optional(5000.0));
    EXPECT_EQ(record.kind, "open_world");
    EXPECT_EQ(record.group_size, 1);

    // Without any damage every enemy ranks, in order of first contact.
    pull.enemy_damage.clear();
    pull.killed_enemies.insert("d");
    const PullRecord undamaged = finish_combat_pull(pull, coach_table());
    // D is an enemy too but is left out as the fourth name, so at most three are listed.
    EXPECT_EQ(undamaged.targets, (std::vector<std::string>{"A x2", "B", "C"}));
    EXPECT_TRUE(undamaged.killed);
}

TEST(FindEnemyInEvent, BySidesAndFlags) {
    const CombatLine hit = my_hit(0);
    const auto enemy = find_enemy_in_event(hit.fields());
    ASSERT_TRUE(enemy.has_value());
    EXPECT_EQ(enemy->guid, k_boar);
    // The target is the enemy when our side attacks, and the event is mine because the player is
    // the source.
    EXPECT_TRUE(enemy->mine && enemy->we_attack);
    const CombatLine miss = unit_event(0, "SWING_MISSED", k_wolf, "0xa48", k_mate_guid, "0x512");
    const auto attacker = find_enemy_in_event(miss.fields());
    ASSERT_TRUE(attacker.has_value());
    EXPECT_EQ(attacker->guid, k_wolf);
    // Here the enemy is the source and the mate its target, so both marks are false. A miss is
    // enough to name an enemy, although it does not open a pull.
    EXPECT_FALSE(attacker->mine || attacker->we_attack);
    // A heal is no attack, so the hostile flags of its target do not matter.
    EXPECT_FALSE(find_enemy_in_event(unit_event(0, "SPELL_HEAL", k_me_guid, "0x511", k_boar, "0xa48").fields()));
    // The same damage as in the first case, but with 0x80000000 added to the source flags the
    // player's side is no longer recognised.
    EXPECT_FALSE(find_enemy_in_event(unit_event(0, "SPELL_DAMAGE", k_me_guid, "0x80000511", k_boar, "0xa48").fields()));
}

}  // namespace
}  // namespace brimvale::combat
