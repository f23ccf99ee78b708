/*
 * Feeds hand-built log lines to a `GroupAnalyzer` and checks what `group_snapshot` copies out of
 * it, how `group_signature` condenses that copy, and when `live_push_due` lets it be sent. Two
 * clocks run side by side: the time passed with each line decides what was observed and whether
 * combat is still on, while `k_now` stands for the sending time and the spacing of pushes. A push
 * is judged against a `LivePushMemo`, which `record_live_push` has to fill after a send.
 */
#include "roster/group_snapshot.h"

#include "lines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brimvale::roster {
namespace {

using testing::feed;
using testing::k_hostile_npc;
using testing::k_me;
using testing::k_own_flags;
using testing::k_party_flags;
using testing::k_t0;
using testing::Line;
using testing::seen;

constexpr std::int64_t k_now = 1'900'000'000'000;  // the computer's clock, unrelated to log times

TEST(GroupSnapshot, CopiesTheAnalyzersLiveState) {
    GroupAnalyzer analyzer;
    // Before the first line there is nothing to copy, so the result is empty and callers must test
    // it before they dereference.
    EXPECT_FALSE(group_snapshot(analyzer, k_now).has_value());

    feed(analyzer, Line{"COMBAT_LOG_VERSION", "22", "ADVANCED_LOG_ENABLED", "1", "BUILD_VERSION", "11.0.7"}, k_t0);
    feed(analyzer, Line{"ZONE_CHANGE", "2660", "Ara-Kara, City of Echoes", "8"}, k_t0);
    feed(analyzer, Line{"MAP_CHANGE", "2357", "Ara-Kara"}, k_t0);
    seen(analyzer, k_me, "Brimstone-Draenor", k_own_flags, k_t0);
    // Vaelis is seen before Ann, yet the expected members run by name, so arrival order does not
    // leak into the snapshot.
    seen(analyzer, "Player-1403-0A000003", "Vaelis-Draenor", k_party_flags, k_t0);
    seen(analyzer, "Player-1403-0A000002", "Ann-Draenor", k_party_flags, k_t0);
    // Spec 66 is what fills in Vaelis's class, spec and role below. Ann gets no such line and
    // keeps three empty fields.
    Line info("COMBATANT_INFO", 26);
    feed(analyzer, info.set(1, "Player-1403-0A000003").set(24, "66"), k_t0);

    const auto snapshot = group_snapshot(analyzer, k_now);
    ASSERT_TRUE(snapshot.has_value());
    GroupSnapshot expected;
    expected.character = "Brimstone-Draenor";
    expected.observed_at_ms = k_t0;
    expected.sent_at_ms = k_now;
    expected.zone = ZoneInfo{"Ara-Kara, City of Echoes", 2660, 8};
    expected.map = MapInfo{"Ara-Kara", 2357};
    expected.kind = "party";
    // The player counts in the size but is named in `character`, not in `members`: two members and
    // the player give 3.
    expected.size = 3;
    expected.members = {{"Ann-Draenor", std::nullopt, std::nullopt, std::nullopt},
                        {"Vaelis-Draenor", "PALADIN", "Protection", "TANK"}};
    expected.advanced_logging = true;
    // The whole struct is compared, so fields not set above, such as `in_combat` and `position`,
    // must still hold their defaults.
    EXPECT_EQ(*snapshot, expected);
    EXPECT_EQ(group_signature(*snapshot), "Some(2660)|Some(2357)|party|Ann-Draenor,Vaelis-Draenor|Brimstone-Draenor");
}

TEST(GroupSnapshot, KeepsTheFirstFortyByName) {
    GroupAnalyzer analyzer;
    // Counting down makes the arrival order the reverse of the numbers, so a snapshot that merely
    // kept the first forty seen would fail.
    for (int i = 45; i >= 1; --i) {
        seen(analyzer, fmt::format("Player-1-{:04}", i), fmt::format("M{}", i), k_party_flags, k_t0);
    }
    // The same base name with a realm and another GUID stays a separate member. That makes 46
    // members, and the size of 47 adds the player, although no line has shown one.
    seen(analyzer, "Player-1-0000", "M1-Draenor", k_party_flags, k_t0);
    const auto snapshot = group_snapshot(analyzer, k_now);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->size, 47u);
    ASSERT_EQ(snapshot->members.size(), 40u);
    EXPECT_EQ(snapshot->members[0].name, "M1");
    EXPECT_EQ(snapshot->members[1].name, "M1-Draenor");
    EXPECT_EQ(snapshot->members[2].name, "M10");
    // The sort is by text, not by number: 2 + 10 for M1 and its kin, 11 each for M2 and M3, then
    // M4 and five more make 40. M45 and M5 to M9 are cut.
    EXPECT_EQ(snapshot->members[39].name, "M44");  // M1, M1-Draenor, M10..M19, M2, ..., M4, M40..M44

    GroupAnalyzer alone;
    // One line without any unit is enough for a snapshot to exist. It describes a lone, unnamed
    // player, hence the two empty parts at the end of the signature.
    feed(alone, Line{"ENCOUNTER_END"}, k_t0);
    const auto empty = group_snapshot(alone, k_now);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->kind, "solo");
    EXPECT_EQ(empty->size, 1u);
    EXPECT_TRUE(empty->members.empty());
    EXPECT_EQ(group_signature(*empty), "None|None|solo||");
}

TEST(GroupSnapshot, InCombatForSixSecondsAfterEngagingOrDuringEncounters) {
    GroupAnalyzer analyzer;
    seen(analyzer, k_me, "Brimstone-Draenor", k_own_flags, k_t0);
    // An aura the player casts on themselves is not a fight.
    EXPECT_FALSE(group_snapshot(analyzer, k_now)->in_combat);
    Line hit = testing::spell_damage(k_me, "Brimstone-Draenor", k_own_flags, "Creature-0-1-2-3-4-5", "Boar",
                                     k_hostile_npc, "10");
    feed(analyzer, hit, k_t0);
    // This bare line only moves the log time on. `k_now` stays the same in each call, so the six
    // seconds are measured between lines: 6000 ms still counts as combat, 6001 ms does not.
    feed(analyzer, Line{"SPELL_AURA_REMOVED"}, k_t0 + 6000);
    EXPECT_TRUE(group_snapshot(analyzer, k_now)->in_combat);
    feed(analyzer, Line{"SPELL_AURA_REMOVED"}, k_t0 + 6001);
    EXPECT_FALSE(group_snapshot(analyzer, k_now)->in_combat);
    // The hit is 7000 ms old by now, so the encounter alone must set `in_combat`.
    feed(analyzer, Line{"ENCOUNTER_START"}, k_t0 + 7000);
    EXPECT_TRUE(group_snapshot(analyzer, k_now)->in_combat);
    EXPECT_TRUE(group_snapshot(analyzer, k_now)->in_encounter);
}

TEST(GroupSnapshot, LivePushDecision) {
    GroupSnapshot snapshot;
    snapshot.kind = "party";
    snapshot.observed_at_ms = k_t0;
    snapshot.members = {{"Ann", {}, {}, {}}};
    LivePushMemo memo;
    // A fresh memo has no earlier push to wait for, so the first snapshot is due at once.
    EXPECT_TRUE(live_push_due(memo, snapshot, k_now));
    record_live_push(memo, snapshot, k_now);
    EXPECT_EQ(memo.last_push_ms, k_now);
    EXPECT_EQ(memo.last_observed_ms, k_t0);
    EXPECT_EQ(memo.last_signature, "None|None|party|Ann|");

    struct Case {
        std::string what;
        void (*change)(GroupSnapshot&);
        // Time since the recorded push, added to `k_now`. The age of the log line is set apart
        // from it, through `observed_at_ms`.
        std::int64_t elapsed_ms;
        bool due;
    };
    // A changed signature is due at once, even without a newer line. With the same signature, a
    // newer line and 60000 ms since the last push are both needed. A running encounter holds back
    // even a changed group.
    const std::vector<Case> cases = {
        {"no new line, long ago", [](GroupSnapshot&) {}, 10'000'000, false},
        {"new line, 59999 ms", [](GroupSnapshot& s) { s.observed_at_ms += 1; }, 59'999, false},
        {"new line, 60000 ms", [](GroupSnapshot& s) { s.observed_at_ms += 1; }, 60'000, true},
        {"member joined", [](GroupSnapshot& s) { s.members.push_back({"Bob", {}, {}, {}}); }, 0, true},
        {"member left", [](GroupSnapshot& s) { s.members.clear(); }, 0, true},
        {"zone", [](GroupSnapshot& s) { s.zone = ZoneInfo{"Ara-Kara", 2660, 8}; }, 0, true},
        {"map", [](GroupSnapshot& s) { s.map = MapInfo{"", 1}; }, 0, true},
        {"player name", [](GroupSnapshot& s) { s.character = "Brimstone-Draenor"; }, 0, true},
        {"kind", [](GroupSnapshot& s) { s.kind = "raid"; }, 0, true},
        {"member's role and combat flags only", [](GroupSnapshot& s) {
             // None of these three is part of the signature, so they wait for the next regular
             // push.
             s.members[0].role = "TANK";
             s.in_combat = true;
             s.position = PlayerPosition{1, 2, 3, 4};
         }, 0, false},
        {"changed, but in an encounter", [](GroupSnapshot& s) {
             s.kind = "raid";
             s.in_encounter = true;
         }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy and the memo is not updated, so the cases do not
        // affect one another.
        GroupSnapshot changed = snapshot;
        c.change(changed);
        EXPECT_EQ(live_push_due(memo, changed, k_now + c.elapsed_ms), c.due);
    }
    // The zone part is the instance id only.
    GroupSnapshot zoned = snapshot;
    zoned.zone = ZoneInfo{"Ara-Kara", 2660, 8};
    GroupSnapshot harder = zoned;
    // Both snapshots give "Some(2660)|None|party|Ann|", so a new difficulty or zone name does not
    // force a push.
    harder.zone->difficulty_id = 23;
    harder.zone->name = "Other";
    EXPECT_EQ(group_signature(zoned), group_signature(harder));
}

}  // namespace
}  // namespace brimvale::roster
