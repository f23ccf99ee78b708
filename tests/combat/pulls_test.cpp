// The scripted log in fixtures/pulls.log: a boss kill, a boss wipe, a trash pull and a dummy.
#include "combat/summarizer.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

constexpr std::int64_t k_base = 1'797'451'200'000;  // 12/16/2026 20:00:00 UTC
const std::string k_fixture_me = "Brimstone-Draenor";
const std::string k_fixture_mate = "Vaelis-Draenor";

struct Fed {
    std::size_t line;  // 0-based index of the line that returned the summary; lines.size() for flush
    PullSummary summary;
};

std::vector<Fed> feed_fixture() {
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/pulls.log", std::ios::binary);
    std::vector<Fed> fed;
    PullSummarizer summarizer;
    std::string line;
    std::size_t index = 0;
    while (std::getline(in, line)) {
        for (PullSummary& summary : summarizer.feed_line(line)) fed.push_back({index, std::move(summary)});
        ++index;
    }
    for (PullSummary& summary : summarizer.flush()) fed.push_back({index, std::move(summary)});
    EXPECT_EQ(summarizer.advanced_seen(), std::optional(true));
    EXPECT_EQ(summarizer.pull_count(), 4u);
    return fed;
}

TEST(ScriptedPulls, BossKill) {
    const auto fed = feed_fixture();
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_EQ(fed[0].line, 12u);  // the next ENCOUNTER_START
    const PullSummary& s = fed[0].summary;
    EXPECT_EQ(s.pull_number, 1u);
    EXPECT_EQ(s.encounter, "E.D.N.A.");
    EXPECT_EQ(s.pull_kind, "boss");
    EXPECT_EQ(s.result, "kill");
    EXPECT_EQ(s.boss_hp_pct, std::optional(0.0));
    EXPECT_EQ(s.encounter_id, 2854);
    EXPECT_EQ(s.difficulty, 8);
    EXPECT_EQ(s.group_size, 5);
    EXPECT_EQ(s.started_at_ms, k_base + 1000);
    EXPECT_EQ(s.duration_sec, 7.9);
    EXPECT_TRUE(s.targets.empty());
    EXPECT_EQ(s.dps, (std::vector<AmountRow>{{k_fixture_me, 120000, 15189.9}, {k_fixture_mate, 30000, 3797.5}}));
    EXPECT_EQ(s.hps, (std::vector<AmountRow>{{k_fixture_mate, 25000, 3164.6}}));
    EXPECT_TRUE(s.deaths.empty());
    EXPECT_TRUE(s.avoidable.empty());
    EXPECT_TRUE(s.interrupts.empty());
    EXPECT_TRUE(s.missed_interrupts.empty());

    CoachBlock coach;
    coach.player = k_fixture_me;
    coach.player_seen = true;
    coach.dps = 15189.9;
    coach.hps = 0;
    // One instant cast at 0.5 s in a 7.9 s window: 1.5 s active, gaps of 0.5 s and 5.9 s.
    coach.activity = ActivityStats{19.0, 1, 7.6, 1, 7.6, 1, 5.9, 0, 19.0};
    coach.damage_taken = {{"Melee", 20000, 1}};
    coach.min_hp_pct = 88.0;
    coach.defensives = {{"Ice Block", std::nullopt, 5.0}};
    coach.group = {k_fixture_mate};
    EXPECT_EQ(s.coach, std::optional(coach));
}

TEST(ScriptedPulls, BossWipe) {
    const auto fed = feed_fixture();
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_EQ(fed[1].line, 20u);  // the first line more than 2 s after ENCOUNTER_END
    const PullSummary& s = fed[1].summary;
    EXPECT_EQ(s.pull_number, 2u);
    EXPECT_EQ(s.result, "wipe");
    EXPECT_EQ(s.boss_hp_pct, std::optional(45.0));
    EXPECT_EQ(s.started_at_ms, k_base + 30000);
    EXPECT_EQ(s.duration_sec, 10.0);
    EXPECT_EQ(s.dps, (std::vector<AmountRow>{{k_fixture_mate, 60000, 6000}, {k_fixture_me, 40000, 4000}}));
    EXPECT_TRUE(s.hps.empty());
    const KillingBlow blow{"Hulking Crash", "445052", "E.D.N.A.", 900000, 20000};
    EXPECT_EQ(s.deaths, (std::vector<DeathRow>{{k_fixture_me, 3.1, blow}}));
    EXPECT_EQ(s.interrupts, (std::vector<InterruptRow>{{k_fixture_mate, 1}}));

    CoachBlock coach;
    coach.player = k_fixture_me;
    coach.player_seen = true;
    coach.dps = 4000;
    // Activity stops at the death, 3.1 s in; no casts at all make one long gap.
    coach.activity = ActivityStats{0, 0, 0, 0, 0, 1, 3.1, 0, 0};
    coach.damage_taken = {{"Hulking Crash", 900000, 1}};
    coach.died = true;
    coach.group = {k_fixture_mate};
    EXPECT_EQ(s.coach, std::optional(coach));
}

TEST(ScriptedPulls, TrashPull) {
    const auto fed = feed_fixture();
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_EQ(fed[2].line, 30u);  // the dummy's first hit, 25 s after the last contact
    const PullSummary& s = fed[2].summary;
    EXPECT_EQ(s.pull_number, 3u);
    EXPECT_EQ(s.pull_kind, "trash");
    EXPECT_EQ(s.encounter, "Boar");
    EXPECT_EQ(s.targets, (std::vector<std::string>{"Boar x2", "Wolf"}));
    EXPECT_EQ(s.result, "kill");
    EXPECT_EQ(s.boss_hp_pct, std::nullopt);
    EXPECT_EQ(s.encounter_id, 0);
    EXPECT_EQ(s.difficulty, 8);
    EXPECT_EQ(s.group_size, 2);
    EXPECT_EQ(s.started_at_ms, k_base + 60000);
    EXPECT_EQ(s.duration_sec, 5.0);
    // The pet's bite counts for its owner.
    EXPECT_EQ(s.dps, (std::vector<AmountRow>{{k_fixture_me, 180000, 36000}, {k_fixture_mate, 20000, 4000}}));

    CoachBlock coach;
    coach.player = k_fixture_me;
    coach.player_seen = true;
    coach.dps = 36000;
    // The cast a second before the pull is replayed into it and cut to the window.
    coach.activity = ActivityStats{10.0, 1, 12.0, 0, 0, 1, 4.5, 0, 10.0};
    coach.opener = "engaged";
    coach.damage_taken = {{"Melee", 5000, 1}};
    coach.min_hp_pct = 100.0;
    coach.consumables = {{"Algari Healing Potion", "healthPotion", 4.0}};
    coach.group = {k_fixture_mate};
    EXPECT_EQ(s.coach, std::optional(coach));
}

TEST(ScriptedPulls, DummyPullClosedByFlush) {
    const auto fed = feed_fixture();
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_EQ(fed[3].line, 37u);
    const PullSummary& s = fed[3].summary;
    EXPECT_EQ(s.pull_number, 4u);
    EXPECT_EQ(s.pull_kind, "dummy");
    EXPECT_EQ(s.encounter, "Training Dummy");
    EXPECT_EQ(s.targets, std::vector<std::string>{"Training Dummy"});
    EXPECT_EQ(s.result, "end");
    EXPECT_EQ(s.group_size, 1);
    EXPECT_EQ(s.duration_sec, 6.5);
    EXPECT_EQ(s.dps, (std::vector<AmountRow>{{k_fixture_me, 42000, 6461.5}}));

    CoachBlock coach;
    coach.player = k_fixture_me;
    coach.player_seen = true;
    coach.dps = 6461.5;
    // A cast from 0.5 s to 2 s; the swing at 1 s keeps the player attacking until 4 s.
    coach.activity = ActivityStats{23.1, 1, 9.2, 1, 9.2, 1, 4.5, 1, 53.8};
    coach.opener = "engaged";
    coach.min_hp_pct = 100.0;
    EXPECT_EQ(s.coach, std::optional(coach));
}

}  // namespace
}  // namespace brimvale::combat
