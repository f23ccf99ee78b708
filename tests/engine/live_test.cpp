/*
 * Drives build_live_payload with hand-picked times and checks both when it yields a body and what
 * the JSON holds. Combat state comes from fixture lines fed to the agent's analyzer, experience
 * and deaths from events put into its tracker. A body that was built changes what the agent
 * considers sent, so each call affects the later ones in the same test.
 */
#include "companion/live.h"

#include "companion/engine.h"
#include "companion/output.h"
#include "json/parse.h"
#include "json/write.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace brimvale::companion {
namespace {

constexpr std::int64_t k_now = 1'797'451'260'000;  // 2026-12-16 20:01:00 UTC

std::vector<std::string> pulls_fixture_lines() {
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/pulls.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Going through the classifier gives the test the same event that a real chat message would,
// instead of one filled in by hand.
leveling::ChatEvent xp_event(std::int64_t amount) {
    auto event = leveling::classify_chat_message("Boar dies, you gain " + std::to_string(amount) + " experience.");
    EXPECT_TRUE(event);
    return *event;
}

leveling::ChatEvent level_up(int level) {
    auto event = leveling::classify_chat_message("Congratulations, you have reached level " + std::to_string(level) + "!");
    EXPECT_TRUE(event);
    return *event;
}

class LiveTest : public ::testing::Test {
protected:
    // Feeds the lines from `from` up to but not including `to`, counted from zero. `to` must not
    // exceed the number of lines in the fixture, as the index is not checked.
    void feed(std::size_t from, std::size_t to) {
        const auto lines = pulls_fixture_lines();
        for (std::size_t i = from; i < to; ++i) agent.analyzer.feed_line(lines[i]);
    }
    // Returns nothing when there is nothing to send. Otherwise the body counts as sent, so a test
    // must not call this just to look.
    std::optional<json::Value> build(std::int64_t now) {
        const auto body = build_live_payload(agent, now);
        if (!body) return std::nullopt;
        auto value = json::parse(*body);
        EXPECT_TRUE(value);
        return *value;
    }

    // Members are constructed in the order they are declared, so output has to stand before the
    // agent that takes it.
    MemoryOutput output;
    CompanionAgent agent{7, output, std::chrono::steady_clock::time_point{}};
};

TEST_F(LiveTest, OwnSoloRecordCarriesTheXpReportBeforeAnyCombatLine) {
    EXPECT_FALSE(build(k_now)) << "nothing seen, nothing sent";
    agent.tracker.player_label = "Brimstone-Draenor";
    // With no combat line, the event's time becomes observedAtMs: 1797451260000 - 5000 =
    // 1797451255000, while sentAtMs is the time passed to the call.
    agent.tracker.leveling.apply(k_now - 5000, xp_event(45));
    const auto body = build_live_payload(agent, k_now);
    ASSERT_TRUE(body);
    // Only the start and the end of the body are fixed. What the xp object holds is left open, so
    // that new fields in it don't break this test.
    EXPECT_TRUE(body->starts_with(R"({"advancedLogging":null,"character":"Brimstone-Draenor",)"
                                  R"("group":{"kind":"solo","members":[],"size":1},"inCombat":false,)"
                                  R"("inEncounter":false,"map":null,"observedAtMs":1797451255000,"position":null,)"
                                  R"("schemaVersion":1,"sentAtMs":1797451260000,"xp":{)"))
        << *body;
    EXPECT_TRUE(body->ends_with(R"(},"zone":null})")) << *body;
    EXPECT_FALSE(build(k_now + 1000)) << "nothing changed";
}

TEST_F(LiveTest, LevelUpAtOnceExperienceAndDeathsAfterAMinute) {
    agent.tracker.leveling.apply(k_now, xp_event(45));
    ASSERT_TRUE(build(k_now));
    agent.tracker.leveling.apply(k_now + 1000, xp_event(45));
    agent.tracker.leveling.record_death(k_now + 2000);
    // The wait counts from the body built at k_now. One millisecond short of a minute still holds
    // back the gain and the death, and the full 60,000 ms lets them go.
    EXPECT_FALSE(build(k_now + 59'999));
    EXPECT_TRUE(build(k_now + 60'000));
    // The last body went out only one second earlier, so the level-up shows that it does not wait
    // for the minute.
    agent.tracker.leveling.apply(k_now + 61'000, level_up(12));
    const auto sent = build(k_now + 61'000);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->find("xp"));
}

TEST_F(LiveTest, ABuiltBodyCountsAsSentWhateverBecomesOfIt) {
    agent.tracker.leveling.apply(k_now, level_up(12));
    // The lines add a combat part to the level-up, so the second call stays empty only if both
    // parts were remembered.
    feed(20, 22);
    const auto body = build_live_payload(agent, k_now);
    ASSERT_TRUE(body);
    EXPECT_NE(body->find(R"("xp":{)"), std::string::npos) << *body;
    EXPECT_FALSE(build_live_payload(agent, k_now + 1000)) << "the memos were noted as it was built";
}

TEST_F(LiveTest, NothingDuringAnEncounterThenTheChange) {
    feed(0, 4);  // into the boss encounter
    agent.tracker.leveling.apply(k_now, level_up(12));
    // The level-up is held back, not dropped: the body built after the encounter still has to
    // carry it.
    EXPECT_FALSE(build(k_now));
    feed(4, 12);  // its end
    const auto sent = build(k_now + 1000);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->find("inEncounter")->as_bool());
    EXPECT_TRUE(sent->find("xp"));
}

TEST_F(LiveTest, UnchangedGroupAgainAfterAMinuteOnlyWithNewLines) {
    feed(0, 12);
    ASSERT_TRUE(build(k_now));
    EXPECT_FALSE(build(k_now + 120'000)) << "no new line";
    feed(20, 22);
    // Time steps back here on purpose. The refused call at k_now + 120'000 left no mark, so the
    // minute still runs from k_now: 1,000 ms is too soon and 60,000 ms is enough.
    EXPECT_FALSE(build(k_now + 1000)) << "new lines, but too soon";
    EXPECT_TRUE(build(k_now + 60'000));
}

TEST(LivePayloadValue, UnknownMemberFieldsAreLeftOutAndNonFinitePositionsAreNull) {
    LivePayload payload;
    payload.character = "Brimstone";
    payload.observed_at_ms = 5;
    payload.sent_at_ms = 6;
    payload.zone = roster::ZoneInfo{"The Stonevault", 2649, 8};
    payload.map = roster::MapInfo{"Khaz Algar", 2248};
    // JSON has no way to write infinity, so x comes out as null while the finite y beside it
    // stays.
    payload.position = roster::PlayerPosition{std::numeric_limits<double>::infinity(), 0.25, 2248, 4};
    payload.in_combat = true;
    payload.kind = "party";
    payload.size = 2;
    // The second field is unset and its key disappears from the member. The xp key is missing for
    // the same reason, whereas an unset zone or map is written as null.
    payload.members = {{"Vaelis", std::nullopt, "Holy", "healer"}};
    payload.advanced_logging = true;
    EXPECT_EQ(json::write_compact(live_payload_to_value(payload), json::FloatStyle::BareExponent),
              R"({"advancedLogging":true,"character":"Brimstone","group":{"kind":"party","members":)"
              R"([{"name":"Vaelis","role":"healer","spec":"Holy"}],"size":2},"inCombat":true,"inEncounter":false,)"
              R"("map":{"id":2248,"name":"Khaz Algar"},"observedAtMs":5,"position":{"observedAtMs":4,)"
              R"("uiMapId":2248,"x":null,"y":0.25},"schemaVersion":1,"sentAtMs":6,)"
              R"("zone":{"difficulty":8,"id":2649,"name":"The Stonevault"}})");
}

}  // namespace
}  // namespace brimvale::companion
