/*
 * These tests feed a LevelingTracker from combat log lines, a followed chat log and character
 * snapshots, and read back the leveling state it builds. Each log runs on its own clock, so the
 * tracker measures an offset between a line's stamp and the system time passed in, and stores
 * events on the system clock. Time is passed into these calls as a number, so the tests run
 * without waiting. The steps within a test build on one tracker, so their order matters.
 */
#include "companion/leveling_tracker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::companion {
namespace {

constexpr std::int64_t k_utc_18 = 1'797'444'000'000;  // 2026-12-16 18:00:00 UTC
constexpr std::int64_t k_hour = 3'600'000;
constexpr std::string_view k_me = "Player-1403-0A1B2C3D";

combat::CombatLine line(std::int64_t at_ms, std::vector<std::string_view> fields) {
    return combat::CombatLine(at_ms, fields);
}

TEST(CombatSessionHook, DeathsOnTheSystemClockAndClosedByThePlayerActing) {
    LevelingTracker tracker;
    const std::optional<std::string> me{std::string(k_me)};
    const std::int64_t now = k_utc_18 + 500;  // read half a second after it was written
    // A line stamped log_20 and read at now gives an offset of 7,200,000 - 500 = 7,199,500 ms,
    // which is just short of two hours because of the reading delay.
    const std::int64_t log_20 = k_utc_18 + 2 * k_hour;  // the log runs two hours ahead

    // The same line comes twice. With no known player it must leave neither a death nor a clock
    // offset, so that the second call starts from nothing.
    on_combat_line(tracker, line(log_20, {"UNIT_DIED", "0000000000000000", "nil", "0x0", "0x0", k_me}), std::nullopt, now);
    EXPECT_TRUE(tracker.leveling.deaths.empty()) << "no death before the player is known";
    EXPECT_FALSE(tracker.combat_clock.offset_ms());

    on_combat_line(tracker, line(log_20, {"UNIT_DIED", "0000000000000000", "nil", "0x0", "0x0", k_me}), me, now);
    ASSERT_EQ(tracker.leveling.deaths.size(), 1u);
    // Subtracting the raw offset from log_20 would give k_utc_18 + 500. The expected value is
    // k_utc_18 itself, so the reading delay must not leak into the stored time.
    EXPECT_EQ(tracker.leveling.deaths[0].died_ms, k_utc_18);
    EXPECT_EQ(tracker.combat_clock.offset_ms(), std::optional(2 * k_hour - 500));

    // Another unit's death that the player caused ends the player's death.
    on_combat_line(tracker, line(log_20 + 9000, {"UNIT_DIED", std::string_view(k_me), "Me", "0x0", "0x0", "Creature-1"}),
                   me, now + 9000);
    ASSERT_EQ(tracker.leveling.deaths.size(), 1u);
    EXPECT_EQ(tracker.leveling.deaths[0].alive_ms, std::optional(k_utc_18 + 9000));
    // A later action by the player must not move alive_ms from 9 seconds to 20, since only an open
    // death may be closed.
    on_combat_line(tracker, line(log_20 + 20000, {"SPELL_CAST_SUCCESS", std::string_view(k_me)}), me, now + 20000);
    EXPECT_EQ(tracker.leveling.deaths[0].alive_ms, std::optional(k_utc_18 + 9000)) << "closed once";

    // With now unchanged, a line stamped three hours further ahead moves the offset from 2 h - 500
    // ms to 5 h - 500 ms, so the first measurement is not final.
    note_clock_offset(tracker, line(log_20 + 3 * k_hour, {"SPELL_DAMAGE"}), now);
    EXPECT_EQ(tracker.combat_clock.offset_ms(), std::optional(5 * k_hour - 500));
}

class ChatLog : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("engine-chat-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A log left behind by a run that was cut short would break the first step, which needs
        // the file to be absent. SetUp therefore creates only the folder, and the first append
        // creates the file.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = dir / "WoWChatLog.txt";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void append(std::string_view text) const {
        // Binary mode keeps the line feeds as written, and the stream closes on return, so the
        // text is in the file before the next chat_tick.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << text;
    }

    std::filesystem::path dir;
    std::filesystem::path path;
};

TEST_F(ChatLog, FollowedFromItsEndAndAppliedOnTheSystemClock) {
    LevelingTracker tracker;
    const std::int64_t now = k_utc_18 + 1000;
    EXPECT_EQ(chat_tick(tracker, path, now), 0u) << "no log yet";
    EXPECT_FALSE(tracker.chat_tailer);

    // The 99 experience of this line must never count. The total of 45 further down shows that it
    // was skipped.
    append("12/16 19:59:00.000  Old Wolf dies, you gain 99 experience.\n");
    EXPECT_EQ(chat_tick(tracker, path, now), 0u) << "a new chat log is read from its end";
    ASSERT_TRUE(tracker.chat_tailer);

    append("12/16 20:00:01.000  Wolf dies, you gain 45 experience.\n12/16 20:00:02.000  Nothing to see.\n"
           "not a chat line\n12/16 20:00:03.000  You loot 5 Silver.\n");
    // Four lines arrive but only two count: the 45 experience and the loot, where 5 silver is 500
    // copper. The call passes no path and still reads on, because the tailer from the tick before
    // is kept.
    EXPECT_EQ(chat_tick(tracker, std::nullopt, now + 2000), 2u) << "no path keeps the followed log";
    EXPECT_EQ(tracker.leveling.total_xp, 45);
    EXPECT_EQ(tracker.leveling.money_copper, 500);
    // The last line is stamped 20:00:03 and read at 18:00:03 UTC, exactly two hours apart. The
    // 20:00:01 line of the same batch would alone give 2 h - 2000 ms.
    EXPECT_EQ(tracker.chat_clock.offset_ms(), std::optional(2 * k_hour));
    EXPECT_EQ(tracker.leveling.last_event_ms, std::optional(k_utc_18 + 3000));
}

TEST(ObserveSnapshot, KeyLabelAndSnapshotExperience) {
    LevelingTracker tracker;
    ObservedCharacter mage{"retail", "Draenor", "Brimstone", 1'797'444'000, 42, 100, 1000, 50, 80};
    observe_snapshot(tracker, mage);
    EXPECT_EQ(tracker.observed_key, std::optional<std::string>("retail/Draenor/Brimstone"));
    EXPECT_EQ(tracker.player_label, std::optional<std::string>("Brimstone-Draenor"));
    ASSERT_TRUE(tracker.leveling.snapshot);
    EXPECT_EQ(tracker.leveling.snapshot->rested, 80) << "the larger of the two rested values";
    EXPECT_EQ(tracker.leveling.snapshot->captured_ms, 1'797'444'000'000);

    // A marker value: if a snapshot of the same character restarted the leveling state, this total
    // would be lost.
    tracker.leveling.total_xp = 500;
    ObservedCharacter older = mage;
    older.captured_at -= 60;
    older.xp_current = 7;
    observe_snapshot(tracker, older);
    EXPECT_EQ(tracker.leveling.snapshot->current, 100) << "an older snapshot changes nothing";
    EXPECT_EQ(tracker.leveling.total_xp, 500);

    // A snapshot with the same capture time is accepted, unlike an older one. Without the second
    // rested value, the first one, 50, is used.
    ObservedCharacter same_time = mage;
    same_time.xp_current = 200;
    same_time.leveling_rested_xp.reset();
    observe_snapshot(tracker, same_time);
    EXPECT_EQ(tracker.leveling.snapshot->current, 200);
    EXPECT_EQ(tracker.leveling.snapshot->rested, 50);
    EXPECT_EQ(tracker.leveling.total_xp, 500);

    // This capture is 444,000 seconds older than the stored one. The age rule holds only within
    // one character, so a new key lets it in.
    ObservedCharacter other{"retail", "Draenor", "Vaelis", 1'797'000'000, 10, 5, 500, 0, std::nullopt};
    tracker.leveling.in_instance = true;
    // The memo lies outside tracker.leveling, so it must survive the fresh start that clears
    // in_instance and the total.
    tracker.xp_memo.sent = true;
    observe_snapshot(tracker, other);
    EXPECT_EQ(tracker.observed_key, std::optional<std::string>("retail/Draenor/Vaelis"));
    EXPECT_EQ(tracker.player_label, std::optional<std::string>("Vaelis-Draenor"));
    EXPECT_EQ(tracker.leveling.total_xp, 0) << "another character starts afresh";
    EXPECT_FALSE(tracker.leveling.in_instance);
    EXPECT_TRUE(tracker.xp_memo.sent);
    EXPECT_EQ(tracker.leveling.snapshot->level, 10u) << "its own snapshot, though older";
}

TEST(ObserveSnapshot, FromTheSavedVariablesRecord) {
    snapshot::Snapshot record;
    record.flavor = "classic-era";
    record.captured_at = 1'797'444'000;
    record.character.name = "Brimstone";
    record.character.realm = "Draenor";
    record.character.level = 30;
    // The 300 here and the 900 set below are the two rested values, and the larger one wins in
    // this overload too.
    record.xp = {1200, 5000, 300};
    record.leveling.emplace();
    record.leveling->rested_xp = 900;
    LevelingTracker tracker;
    observe_snapshot(tracker, record);
    EXPECT_EQ(tracker.observed_key, std::optional<std::string>("classic-era/Draenor/Brimstone"));
    ASSERT_TRUE(tracker.leveling.snapshot);
    EXPECT_EQ(tracker.leveling.snapshot->level, 30u);
    EXPECT_EQ(tracker.leveling.snapshot->current, 1200);
    EXPECT_EQ(tracker.leveling.snapshot->max, 5000);
    EXPECT_EQ(tracker.leveling.snapshot->rested, 900);
}

}  // namespace
}  // namespace brimvale::companion
