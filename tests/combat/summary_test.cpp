/*
 * Checks the code that turns a pull's raw combat records into the figures reported for it. Casts
 * are stretched and merged into busy intervals, and the activity figures measure how much of a
 * time window these cover and what gaps they leave. A pull record becomes a summary with a result
 * and rows per unit, and the player's own stats become a coach block. Times go in as milliseconds
 * and come out as seconds, with event times counted from the start of the pull. The inputs are
 * built by hand in each test, so the tests share no state.
 */
#include "combat/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

// An interval shorter than 1500 ms counts as 1500 ms from its start, so an instant at 1000 becomes
// {1000, 2500}. The stretch has to come before the cut to the window: {-500, 500} grows to {-500,
// 1000} and leaves {0, 1000}, while cutting first would give {0, 1500}.
TEST(MergeIntervals, StretchesCutsAndMerges) {
    struct Case {
        std::vector<Interval> intervals;
        std::vector<Interval> merged;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{{1000, 1000}}, {{1000, 2500}}},
        {{{1000, 5000}}, {{1000, 5000}}},
        // 1400 ms apart they overlap; 1500 ms apart they touch and merge; 1600 ms apart they stay apart.
        {{{1000, 1000}, {2400, 2400}}, {{1000, 3900}}},
        {{{1000, 1000}, {2500, 2500}}, {{1000, 4000}}},
        {{{1000, 1000}, {2600, 2600}}, {{1000, 2500}, {2600, 4100}}},
        // Cut to the window [0, 10000]; an interval wholly outside is dropped.
        {{{-1000, -1000}, {-500, 500}, {9000, 12000}, {10000, 11000}}, {{0, 1000}, {9000, 10000}}},
        // Unsorted input is sorted by start, then end.
        {{{5000, 9000}, {1000, 1000}, {5000, 6000}}, {{1000, 2500}, {5000, 9000}}},
    };
    for (const Case& c : cases) EXPECT_EQ(merge_intervals(c.intervals, 0, 10000), c.merged);
}

TEST(ActivityStats, GapsAndRates) {
    // One instant cast 2 s into a 10 s window.
    const auto single = activity_stats({{2000, 2000}}, {}, 0, 10000);
    ASSERT_TRUE(single.has_value());
    // The cast covers 2000 to 3500, so 1500 of 10000 ms are active, which is 15%. The window's
    // edges bound gaps too: 2 s before the cast is a small gap, 6.5 s after it a long one. One
    // cast in 10 s makes 6 per minute.
    EXPECT_EQ(*single, (ActivityStats{15.0, 1, 6.0, 1, 6.0, 1, 6.5, 0, 15.0}));

    // Casts 1600 ms apart leave a gap of 100 ms: in neither count, yet the largest gap.
    const auto tight = activity_stats({{0, 0}, {1600, 1600}}, {}, 0, 3100);
    ASSERT_TRUE(tight.has_value());
    EXPECT_EQ(tight->small_gaps, 0u);
    EXPECT_EQ(tight->long_gaps, 0u);
    EXPECT_EQ(tight->largest_gap_sec, 0.1);
    // 101 ms and 2249 ms are small gaps, 2250 ms is long.
    const auto edges = activity_stats({{0, 0}, {1601, 1601}, {5350, 5350}, {9100, 9100}}, {}, 0, 10600);
    ASSERT_TRUE(edges.has_value());
    // The stretched casts end at 1500, 3101 and 6850, and the next ones start 101, 2249 and 2250
    // ms later. The last cast runs to 10600, exactly the window's end, so it leaves no fourth gap.
    EXPECT_EQ(edges->small_gaps, 2u);
    EXPECT_EQ(edges->long_gaps, 1u);

    // Swings at the window's edges count; casts outside the window count too.
    const auto swings = activity_stats({{-5000, -5000}}, {0, 10000, 10001}, 0, 10000);
    ASSERT_TRUE(swings.has_value());
    EXPECT_EQ(swings->swings, 2u);
    EXPECT_EQ(swings->casts, 1u);
    // The cast at -5000 is counted but ends at -3500, so it covers nothing and the whole 10 s is
    // one gap. Swings raise only the attacking share, here 3000 of 10000 ms, and do not break up
    // that gap.
    EXPECT_EQ(swings->active_pct, 0.0);
    EXPECT_EQ(swings->attacking_pct, 30.0);
    EXPECT_EQ(swings->largest_gap_sec, 10.0);

    // An empty or reversed window has no length to take a share of, so it gives no stats; 1 ms is
    // enough to get some.
    EXPECT_EQ(activity_stats({}, {}, 5, 5), std::nullopt);
    EXPECT_EQ(activity_stats({}, {}, 5, 4), std::nullopt);
    EXPECT_TRUE(activity_stats({}, {}, 5, 6).has_value());
}

// The pull lasts 60 s, so the rates expected from it are totals divided by 60. my_guid keeps its
// default, which is why summaries built from this record have no coach block.
PullRecord boss_pull() {
    PullRecord pull;
    pull.kind = "boss";
    pull.label = "Boss";
    pull.started_at_ms = 1000;
    pull.duration_ms = 60'000;
    return pull;
}

TEST(BuildPullSummary, ResultAndBossHealth) {
    struct Case {
        std::string kind;
        bool killed;
        std::optional<std::pair<double, double>> health;
        bool died;
        std::string result;
        std::optional<double> boss_hp_pct;
    };
    // A boss pull without a kill is a wipe even when the player lived; the trash pull is a wipe
    // through the player's death. The health pair is current and maximum: 1 of 3 gives 33.3, and a
    // maximum of 0 gives no value. A killed boss reads 0.0 with no health recorded, and trash
    // reports none even when a pair is there.
    const std::vector<Case> cases = {
        {"boss", true, std::nullopt, false, "kill", 0.0},
        {"boss", false, std::pair(450000.0, 1000000.0), false, "wipe", 45.0},
        {"boss", false, std::pair(1.0, 3.0), false, "wipe", 33.3},
        {"boss", false, std::pair(1.0, 0.0), false, "wipe", std::nullopt},
        {"boss", false, std::nullopt, false, "wipe", std::nullopt},
        {"trash", true, std::pair(1.0, 2.0), false, "kill", std::nullopt},
        {"trash", false, std::pair(1.0, 2.0), true, "wipe", std::nullopt},
        {"open_world", false, std::nullopt, false, "end", std::nullopt},
    };
    for (const Case& c : cases) {
        PullRecord pull = boss_pull();
        pull.kind = c.kind;
        pull.killed = c.killed;
        pull.stats.boss_health = c.health;
        if (c.died) pull.stats.me.died_at = 5000;
        const PullSummary summary = build_pull_summary(pull, {});
        EXPECT_EQ(summary.result, c.result) << c.kind;
        EXPECT_EQ(summary.boss_hp_pct, c.boss_hp_pct) << c.kind;
        EXPECT_EQ(summary.coach, std::nullopt);
    }
}

TEST(BuildPullSummary, RowsSortedStablyWithNames) {
    PullRecord pull = boss_pull();
    // p1 and p3 tie at 100 and must keep this order. p3 is known under an empty name, which is
    // used as it stands, while p4 has no name at all and appears under its guid.
    pull.stats.damage_done = {{"p1", 100}, {"p2", 300}, {"p3", 100}, {"p4", std::nan("")}};
    pull.stats.interrupt_counts = {{"p1", 1}, {"p2", 3}};
    pull.stats.avoidable_damage = {{"p3", 10}, {"p1", 20}};
    pull.stats.avoidable_hits = {{"p1", 2}};
    pull.stats.tracked_casts = {{"c", "1", "Storm", 2500, false}, {"c", "1", "Storm", 3000, true}};
    const UnitNames names = {{"p1", "One"}, {"p2", "Two"}, {"p3", ""}};
    const PullSummary summary = build_pull_summary(pull, names);
    ASSERT_EQ(summary.dps.size(), 4u);
    // A not-a-number total sorts above every number in the total order.
    EXPECT_EQ(summary.dps[0].name, "p4");
    // The first row is left out because a not-a-number amount equals nothing, not even itself. The
    // rates are rounded to one decimal: 100 over 60 s is 1.67 and becomes 1.7.
    EXPECT_EQ((std::vector<AmountRow>(summary.dps.begin() + 1, summary.dps.end())),
              (std::vector<AmountRow>{{"Two", 300, 5.0}, {"One", 100, 1.7}, {"", 100, 1.7}}));
    // Interrupt rows are not put highest first, whereas avoidable damage is: 20 before 10. p3 has
    // no entry among the hits and gets 0.
    EXPECT_EQ(summary.interrupts, (std::vector<InterruptRow>{{"One", 1}, {"Two", 3}}));
    EXPECT_EQ(summary.avoidable, (std::vector<AvoidableRow>{{"One", 20, 2}, {"", 10, 0}}));
    // The Storm cast flagged true is not a missed one. The other came at 2500 in a pull that began
    // at 1000, hence 1.5 s.
    EXPECT_EQ(summary.missed_interrupts, (std::vector<MissedKickRow>{{"Storm", 1.5}}));
}

TEST(BuildCoachBlock, WindowsLimitsAndRounding) {
    MyStats me;
    me.my_guid = "me";
    me.died_at = 31'000;
    me.min_hp_pct = 12.345;
    me.interrupted_spells = {"A", "B", "A", "C", "D", "E", "F"};
    for (int i = 0; i < 7; ++i) {
        me.defensives.emplace_back("Def", 1000 + i * 1000);
        me.consumables.push_back({"Potion", "potion", 1000 + i * 1000});
        me.damage_taken.emplace_back("S" + std::to_string(i), i);
    }
    for (int i = 0; i < 12; ++i) me.group_guids.push_back("g" + std::to_string(i));
    PullStats stats;
    stats.damage_done = {{"me", 6000}};
    stats.healing_done = {{"me", 1}};
    const auto block = build_coach_block(me, stats, 1000, 61'000, {{"g0", "Zero"}});
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->player, "me");
    // The rates run over the whole 60 s although the player died halfway: 6000 / 60 is 100, and 1
    // / 60 rounds to 0.0. Only the activity window is cut at the death.
    EXPECT_EQ(block->dps, 100.0);
    EXPECT_EQ(block->hps, 0.0);
    ASSERT_TRUE(block->activity.has_value());
    EXPECT_EQ(block->activity->largest_gap_sec, 30.0);  // the window ends at the death
    EXPECT_EQ(block->min_hp_pct, std::optional(12.3));
    EXPECT_TRUE(block->died);
    // The count takes in the repeated "A", while the list names each spell once and stops after
    // three.
    EXPECT_EQ(block->interrupts, 7u);
    EXPECT_EQ(block->interrupted, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(block->defensives.size(), 5u);
    EXPECT_EQ(block->defensives[4], (TimedSpell{"Def", std::nullopt, 4.0}));
    ASSERT_EQ(block->consumables.size(), 5u);
    EXPECT_EQ(block->consumables[0], (TimedSpell{"Potion", "potion", 0.0}));
    ASSERT_EQ(block->damage_taken.size(), 5u);
    // Damage taken is sorted largest first before it is cut to five, so S6 with 6 leads;
    // defensives and consumables keep their first five in time.
    EXPECT_EQ(block->damage_taken[0].spell, "S6");
    ASSERT_EQ(block->group.size(), 10u);
    EXPECT_EQ(block->group[0], "Zero");
    EXPECT_EQ(block->group[9], "g9");

    // A zero-length pull divides by 1 ms at least; a death after the end does not cut the window.
    me.died_at = 90'000;
    const auto instant = build_coach_block(me, stats, 1000, 1000, {});
    // 6000 damage over 1 ms is 6,000,000 per second. The activity window gets no such minimum, so
    // it is empty and gives no stats.
    EXPECT_EQ(instant->dps, 6'000'000.0);
    EXPECT_EQ(instant->activity, std::nullopt);
    EXPECT_EQ(build_coach_block(MyStats{}, stats, 0, 1, {}), std::nullopt);
}

TEST(TotalOrderKey, OrdersLikeTotalOrder) {
    const std::vector<double> ascending = {-std::numeric_limits<double>::quiet_NaN(),
                                           -std::numeric_limits<double>::infinity(), -1.0, -0.0, 0.0, 1e-300, 1.0,
                                           std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()};
    // Comparing neighbours is enough, since a strict order carries over to pairs further apart.
    // The key must also part -0.0 from 0.0, which the < of doubles treats as equal.
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        EXPECT_LT(total_order_key(ascending[i - 1]), total_order_key(ascending[i])) << i;
    }
}

}  // namespace
}  // namespace brimvale::combat
