/*
 * Builds leveling sessions from events, deaths and snapshots, then checks the report computed for
 * a chosen moment. Events change the session through apply, while snapshot and in_instance are
 * plain fields that must be set before the step they should influence. session_report takes the
 * current time as an argument, so rates, open deaths and time windows can be tested without
 * waiting. One scripted hour is compared with a stored JSON report; the other tests isolate single
 * rules with numbers small enough to work out by hand. Clock correction for logs is tested last.
 */
#include "leveling/session.h"

#include "json/write.h"
#include "leveling/chat.h"
#include "leveling/classify.h"
#include "leveling/log_clock.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace brimvale::leveling {
namespace {

constexpr std::int64_t t0 = 1'700'000'000'000;  // 2023-11-14 22:13:20 UTC
constexpr std::int64_t k_minute = 60'000;

ChatEvent gained_xp(XpKind kind, std::int64_t amount, std::int64_t rested = 0) {
    return ChatEvent{ChatEvent::Xp{kind, amount, rested, 0}};
}
ChatEvent level_up(std::uint32_t level) { return ChatEvent{ChatEvent::LevelUp{level}}; }

// A missing report is recorded as a failure, and a default one is returned so that the calling
// test can go on without reading an empty optional.
SessionReport report_at(const LevelingSession& session, std::int64_t now_ms) {
    std::optional<SessionReport> report = session_report(session, now_ms);
    EXPECT_TRUE(report);
    return report.value_or(SessionReport{});
}

// Binary mode keeps line endings as stored, which matters because the golden report is compared
// byte for byte.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string report_json(const SessionReport& report) {
    return json::write_compact(session_report_to_value(report), json::FloatStyle::BareExponent);
}

// An hour of leveling as the engine drives it: chat lines classified and applied, a death from
// the combat log, a snapshot read mid-way, a dungeon entered near the end, a 25-minute break.
TEST(SessionReport, ScriptedHourMatchesGoldenReport) {
    LevelingSession session;
    std::istringstream lines(read_fixture("hour.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::optional<ChatLine> parsed = parse_chat_line(line, 2023);
        ASSERT_TRUE(parsed) << line;
        // The state is set before this line's event is applied, because in_instance decides which
        // source its experience counts for. The snapshot reads level 6, 150 of 3000 experience and
        // 500 rested. It is assigned again on later lines with the same values, so repeating it
        // changes nothing.
        if (parsed->at_ms >= t0 + 50 * k_minute) {
            session.snapshot = XpSnapshot{6, 150, 3000, 500, t0 + 3'050'000};
            session.in_instance = parsed->at_ms >= t0 + 3'350'000;
        }
        // The empty check makes this happen once, at the first line after the revival. Both calls
        // carry their own times, so the death still counts 30 seconds.
        if (parsed->at_ms > t0 + 3'130'000 && session.deaths.empty()) {
            session.record_death(t0 + 3'100'000);
            session.mark_alive(t0 + 3'130'000);
        }
        if (std::optional<ChatEvent> event = classify_chat_message(parsed->message)) {
            session.apply(parsed->at_ms, std::move(*event));
        }
    }
    EXPECT_EQ(report_json(report_at(session, t0 + 60 * k_minute)), read_fixture("hour_report.json"));
}

// A death alone starts the session but is not an event, so lastEventMs stays null. The death is
// still open, and its lost time runs up to now: 60 seconds after one minute.
TEST(SessionReport, StartsWithFirstEventOrDeath) {
    LevelingSession session;
    EXPECT_FALSE(session_report(session, t0));
    session.record_death(t0);
    EXPECT_EQ(report_json(report_at(session, t0 + k_minute)),
              R"({"bySource":{"dungeon":0,"exploration":0,"kill":0,"other":0,"quest":0},)"
              R"("deaths":{"count":1,"timeLostSec":60},"lastEventMs":null,"level":null,"levelUps":[],)"
              R"("lootItems":0,"moneyCopper":0,"perHour":{"last10m":null,"last30m":null,"last60m":null,)"
              R"("session":null},"quests":{"accepted":0,"completed":0,"recent":[]},"restedBonusXp":0,)"
              R"("restedRemaining":null,"schemaVersion":1,"sessionStartMs":1700000000000,"source":"chat-log",)"
              R"("timeToLevelSec":null,"totalXp":0,"updatedMs":1700000060000,"xpToLevel":null})");
    // One minute is too short for a rate and gives null; after two minutes the rates are known and
    // zero.
    EXPECT_EQ(report_at(session, t0 + 2 * k_minute).per_hour, (PerHour{0, 0, 0, 0}));
}

TEST(SessionReport, RatesOverActiveTimeAndWindows) {
    LevelingSession session;
    session.apply(t0, gained_xp(XpKind::Kill, 500));
    session.apply(t0 + k_minute, gained_xp(XpKind::Kill, 500));
    EXPECT_EQ(report_at(session, t0 + k_minute).per_hour, (PerHour{}));
    // 1000 experience in 3 minutes is 20000 an hour. An hour later the session rate still has a
    // value: 1 minute plus a gap capped at 10 makes 11 active minutes, and 1000 * 60 / 11 rounds
    // to 5455.
    EXPECT_EQ(report_at(session, t0 + 3 * k_minute).per_hour, (PerHour{20000, 20000, 20000, 20000}));
    // Sixty-one minutes after the last experience every window is empty, not unknown.
    EXPECT_EQ(report_at(session, t0 + 62 * k_minute).per_hour, (PerHour{5455, 0, 0, 0}));

    LevelingSession gap;
    gap.apply(t0, gained_xp(XpKind::Kill, 100));
    gap.apply(t0 + 30 * k_minute, gained_xp(XpKind::Kill, 100));
    // The half-hour gap counts ten minutes of active time.
    EXPECT_EQ(report_at(gap, t0 + 30 * k_minute).per_hour.session, 1200);
}

TEST(SessionReport, LevelAndTimeToLevelFromSnapshot) {
    LevelingSession session;
    session.snapshot = XpSnapshot{20, 1000, 5000, 800, t0 - 1};
    session.apply(t0, gained_xp(XpKind::Kill, 300, 300));
    session.apply(t0 + k_minute, gained_xp(XpKind::Kill, 300));
    // The rested share is part of the amount, not added to it: 5000 - 1000 - 600 leaves 3400. 600
    // experience in 317.647 seconds is 6800 an hour, so 3400 takes half an hour, or 1800 seconds.
    SessionReport report = report_at(session, t0 + 317'647);
    EXPECT_EQ(report.per_hour.last30m, 6800);
    EXPECT_EQ(report.level, 20u);
    EXPECT_EQ(report.xp_to_level, 3400);
    EXPECT_EQ(report.rested_remaining, 500);
    EXPECT_EQ(report.time_to_level_sec, 1800);

    // The snapshot describes level 20, so after this level-up the distance to the next level is
    // unknown. Rested experience doesn't depend on the level and stays at 500.
    session.apply(t0 + 2 * k_minute, level_up(21));
    report = report_at(session, t0 + 317'647);
    EXPECT_EQ(report.level, 21u);
    EXPECT_EQ(report.xp_to_level, std::nullopt);
    EXPECT_EQ(report.time_to_level_sec, std::nullopt);
    EXPECT_EQ(report.rested_remaining, 500);

    LevelingSession unknown_max;
    unknown_max.snapshot = XpSnapshot{20, 0, 0, 0, t0 - 1};
    unknown_max.apply(t0, gained_xp(XpKind::Kill, 300));
    EXPECT_EQ(report_at(unknown_max, t0).xp_to_level, std::nullopt);

    // 4900 + 300 passes the maximum of 5000, and 50 rested is used from none; both remainders stop
    // at zero instead of going negative.
    LevelingSession overshoot;
    overshoot.snapshot = XpSnapshot{20, 4900, 5000, 0, t0 - 1};
    overshoot.apply(t0, gained_xp(XpKind::Kill, 300, 50));
    EXPECT_EQ(report_at(overshoot, t0).xp_to_level, 0);
    EXPECT_EQ(report_at(overshoot, t0).rested_remaining, 0);

    LevelingSession no_snapshot;
    no_snapshot.apply(t0, gained_xp(XpKind::Kill, 300));
    EXPECT_EQ(report_at(no_snapshot, t0).level, std::nullopt);
    no_snapshot.apply(t0, level_up(7));
    EXPECT_EQ(report_at(no_snapshot, t0).level, 7u);
}

TEST(SessionReport, TimeLostToDeaths) {
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> deaths;  // died, alive (0: open)
        std::int64_t expected_sec;
    } cases[] = {
        {{{t0, t0 + 30'000}}, 30},
        {{{t0, 0}}, 600},  // open for 20 minutes: at most ten count
        {{{t0, t0 + 400}, {t0 + 1000, t0 + 1400}, {t0 + 2000, t0 + 2400}}, 1},
    };
    // Times are summed in milliseconds before turning into seconds: three deaths of 400 ms make
    // 1200 ms, reported as 1, where rounding them one by one would give 0.
    for (const Case& c : cases) {
        LevelingSession session;
        for (const auto& [died, alive] : c.deaths) {
            session.record_death(died);
            if (alive != 0) session.mark_alive(alive);
        }
        const SessionReport report = report_at(session, t0 + 20 * k_minute);
        EXPECT_EQ(report.death_count, c.deaths.size());
        EXPECT_EQ(report.time_lost_sec, c.expected_sec);
    }

    // A revival must be later than its death, so the one at the same instant is ignored. After the
    // second death, the first valid revival closes the newest entry; a further one neither moves
    // that time nor reaches back to the older open death.
    LevelingSession session;
    session.record_death(t0);
    session.mark_alive(t0);
    EXPECT_FALSE(session.deaths.back().alive_ms);
    session.record_death(t0 + 1000);
    session.mark_alive(t0 + 2000);
    session.mark_alive(t0 + 3000);
    EXPECT_FALSE(session.deaths.front().alive_ms);
    EXPECT_EQ(session.deaths.back().alive_ms, t0 + 2000);
    EXPECT_FALSE(session.last_event_ms);
}

// The session stores 50 level-ups, so after level 55 the oldest kept is 6, and the report shows
// the latest 10, newest first. Recent quests are limited to 5 and run oldest first, while the
// completed count still includes the dropped ones.
TEST(LevelingSession, KeepsNewestLevelUpsAndQuests) {
    LevelingSession session;
    for (std::uint32_t level = 1; level <= 12; ++level) session.apply(t0 + level, level_up(level));
    const SessionReport twelve = report_at(session, t0 + 100);
    ASSERT_EQ(twelve.level_ups.size(), 10u);
    EXPECT_EQ(twelve.level_ups.front(), (LevelUpEntry{12, t0 + 12}));
    EXPECT_EQ(twelve.level_ups.back(), (LevelUpEntry{3, t0 + 3}));

    for (std::uint32_t level = 13; level <= 55; ++level) session.apply(t0 + level, level_up(level));
    ASSERT_EQ(session.level_ups.size(), 50u);
    EXPECT_EQ(session.level_ups.front().level, 6u);
    EXPECT_EQ(report_at(session, t0 + 100).level, 55u);

    for (int n = 1; n <= 7; ++n) {
        session.apply(t0, ChatEvent{ChatEvent::QuestCompleted{"Quest " + std::to_string(n)}});
    }
    const SessionReport quests = report_at(session, t0 + 100);
    EXPECT_EQ(quests.quests_completed, 7u);
    EXPECT_EQ(quests.recent_quests,
              (std::vector<std::string>{"Quest 3", "Quest 4", "Quest 5", "Quest 6", "Quest 7"}));
}

// Amounts are powers of ten, so the digits of a sum show which events it holds. Inside an
// instance, kill and other experience go to the dungeon bucket (10 + 100 + 100000 = 100110), while
// quest and exploration keep their own.
TEST(LevelingSession, BucketsAndSixHourHistory) {
    LevelingSession session;
    session.apply(t0, gained_xp(XpKind::Kill, 1));
    session.in_instance = true;
    session.apply(t0 + 1, gained_xp(XpKind::Kill, 10));
    session.apply(t0 + 2, gained_xp(XpKind::Other, 100));
    session.apply(t0 + 3, gained_xp(XpKind::Quest, 1000));
    session.apply(t0 + 4, gained_xp(XpKind::Exploration, 10000));
    // This is six hours and 1 ms after the first event, which leaves the history; the event at t0
    // + 1 is exactly six hours old and stays. Totals keep both.
    session.apply(t0 + 21'600'001, gained_xp(XpKind::Other, 100000));
    EXPECT_EQ(session.xp_events.size(), 5u);
    EXPECT_EQ(session.xp_events.front().at_ms, t0 + 1);
    const SessionReport report = report_at(session, t0 + 21'600'001);
    EXPECT_EQ(report.total_xp, 111111);
    EXPECT_EQ(report.by_source, (std::array<std::int64_t, 5>{1000, 1, 10000, 100110, 0}));
}

// Signed overflow is undefined in C++, so the wrap to INT64_MIN has to be a deliberate result of
// how the sum is made. The unsigned loot count goes from its maximum past zero to 1.
TEST(LevelingSession, CountersWrapWithoutOverflow) {
    LevelingSession session;
    session.apply(t0, ChatEvent{ChatEvent::Money{INT64_MAX}});
    session.apply(t0, ChatEvent{ChatEvent::Money{1}});
    session.apply(t0, ChatEvent{ChatEvent::ItemLoot{UINT32_MAX}});
    session.apply(t0, ChatEvent{ChatEvent::ItemLoot{2}});
    EXPECT_EQ(session.money_copper, INT64_MIN);
    EXPECT_EQ(session.loot_items, 1u);
}

// An offset of 3601001 ms is stored exactly but applied as 3600000, the nearest multiple of
// 900000. The later, smaller difference of 1000 ms doesn't replace it.
TEST(LogClock, CorrectsInWholeQuarterHours) {
    LogClock unset;
    EXPECT_EQ(unset.correct(t0), t0);

    LogClock ahead;
    ahead.observe(t0 + 3'601'001, t0);
    EXPECT_EQ(ahead.correct(t0 + 5000), t0 + 5000 - 3'600'000);
    ahead.observe(t0 + 1000, t0);
    EXPECT_EQ(ahead.offset_ms(), 3'601'001);
    EXPECT_EQ(ahead.correct(t0), t0 - 3'600'000);

    LogClock behind;
    // Exactly half a quarter hour rounds away from zero, so the correction is a full 900000 ms
    // forward.
    behind.observe(t0 - 450'000, t0);
    EXPECT_EQ(behind.correct(t0), t0 + 900'000);
}

}  // namespace
}  // namespace brimvale::leveling
