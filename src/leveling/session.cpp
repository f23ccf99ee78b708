/*
 * Adds chat events and deaths to a session's totals and histories, then computes a report from
 * them and turns that report into JSON. Experience also enters xp_events, from which rates, active
 * time and gains since the snapshot are worked out anew for each report. Nothing computed is
 * written back, so asking for a report leaves the session as it was. in_instance has to be set
 * before the experience it concerns is applied, because the bucket is fixed at that moment.
 */
#include "leveling/session.h"

#include "base/number.h"
#include "base/saturating.h"

#include <algorithm>

namespace brimvale::leveling {

using base::clamped_span;
using base::saturating_add;
using base::saturating_sub;
using base::wrapping_add;

namespace {

// Shorter spans give no rate, since small gains would be blown up: 100 experience in 10 seconds
// would read as 36,000 per hour.
constexpr std::int64_t k_min_rate_span_ms = 120'000;
// Caps both the idle gap between experience events and the time one death can cost.
constexpr std::int64_t k_max_gap_ms = 600'000;
constexpr std::int64_t k_hour_ms = 3'600'000;
constexpr std::size_t k_reported_level_ups = 10;

// Quest and exploration are tested before the instance flag, so a quest finished inside a dungeon
// stays under Quest, while a kill there moves to Dungeon.
XpBucket bucket_of(XpKind kind, bool in_instance) {
    if (kind == XpKind::Quest) return XpBucket::Quest;
    if (kind == XpKind::Exploration) return XpBucket::Exploration;
    if (in_instance) return XpBucket::Dungeon;
    return kind == XpKind::Kill ? XpBucket::Kill : XpBucket::Other;
}

// Multiplies as doubles because the integer product could overflow. The span must not be zero; the
// callers pass at least two minutes. 1,500 experience in 300,000 ms gives 18,000 per hour.
std::int64_t per_hour(std::int64_t xp, std::int64_t span_ms) {
    return base::round_to_int64(static_cast<double>(xp) * static_cast<double>(k_hour_ms) / static_cast<double>(span_ms));
}

// Time spent leveling: the gaps between experience events up to now, each gap counting at most
// ten minutes so that a break does not dilute the rate.
std::int64_t active_ms(const LevelingSession& session, std::int64_t start, std::int64_t now_ms) {
    std::int64_t prev = start;
    std::int64_t active = 0;
    auto step = [&](std::int64_t t) {
        active = saturating_add(active, clamped_span(prev, t, k_max_gap_ms));
        // Never moves back, so an entry with an older time does not make the stretch after it
        // count twice. With experience at 0 and 5 minutes and now at 45, the active time is 5 + 10
        // = 15 minutes.
        prev = std::max(prev, t);
    };
    for (const XpEntry& entry : session.xp_events) step(entry.at_ms);
    step(now_ms);
    return active;
}

// The session rate divides by active time but the windows by plain elapsed time, so a long break
// lowers only the latter. Each of the two spans must reach the two-minute minimum on its own.
PerHour rates(const LevelingSession& session, std::int64_t start, std::int64_t now_ms) {
    PerHour result;
    const std::int64_t active = active_ms(session, start, now_ms);
    if (active >= k_min_rate_span_ms) result.session = per_hour(session.total_xp, active);
    const std::int64_t elapsed = saturating_sub(now_ms, start);
    if (elapsed < k_min_rate_span_ms) return result;
    auto window = [&](std::int64_t width) {
        const std::int64_t from = saturating_sub(now_ms, width);
        std::int64_t sum = 0;
        for (const XpEntry& entry : session.xp_events) {
            if (entry.at_ms >= from && entry.at_ms <= now_ms) sum = wrapping_add(sum, entry.xp);
        }
        // A session younger than the window is divided by its real age: five minutes in, 1,000
        // experience gives 12,000 per hour for the ten-minute window, not 6,000.
        return per_hour(sum, std::min(elapsed, width));
    };
    result.last10m = window(600'000);
    result.last30m = window(1'800'000);
    result.last60m = window(3'600'000);
    return result;
}

struct SinceSnapshot {
    std::int64_t xp = 0;
    std::int64_t rested = 0;
};

SinceSnapshot gained_since(const LevelingSession& session, std::int64_t captured_ms) {
    SinceSnapshot sum;
    for (const XpEntry& entry : session.xp_events) {
        // An entry timed exactly at the capture counts as already contained in the snapshot.
        if (entry.at_ms <= captured_ms) continue;
        sum.xp = wrapping_add(sum.xp, entry.xp);
        sum.rested = wrapping_add(sum.rested, entry.rested);
    }
    return sum;
}

// Without a snapshot only the level can be filled in, from the last level-up. With one, later
// gains are added to it: 8,000 of 10,000 plus 500 gained leaves 1,500 to go.
void fill_level(const LevelingSession& session, SessionReport& report) {
    if (!session.snapshot) {
        if (!session.level_ups.empty()) report.level = session.level_ups.back().level;
        return;
    }
    const XpSnapshot& snapshot = *session.snapshot;
    const SinceSnapshot since = gained_since(session, snapshot.captured_ms);
    report.rested_remaining = std::max<std::int64_t>(0, saturating_sub(snapshot.rested, since.rested));
    const auto later_level_up = std::find_if(session.level_ups.rbegin(), session.level_ups.rend(),
                                             [&](const LevelUpEntry& e) { return e.at_ms > snapshot.captured_ms; });
    // Once a newer level-up exists, the snapshot's current and max belong to an old level, so
    // xp_to_level stays unset and no time to level follows.
    if (later_level_up != session.level_ups.rend()) {
        report.level = later_level_up->level;
        return;
    }
    report.level = snapshot.level;
    if (snapshot.max < 1) return;
    const std::int64_t have = saturating_add(snapshot.current, since.xp);
    report.xp_to_level = std::max<std::int64_t>(0, saturating_sub(snapshot.max, have));
}

std::optional<std::int64_t> time_to_level(const PerHour& rates, std::optional<std::int64_t> xp_to_level) {
    const std::optional<std::int64_t> pace = rates.last30m ? rates.last30m : rates.last60m ? rates.last60m : rates.session;
    // A pace of zero or less gives no estimate, which also rules out a division by zero. Otherwise
    // 9,000 experience at 18,000 per hour takes 1,800 seconds.
    if (!pace || !xp_to_level || *pace <= 0) return std::nullopt;
    return base::round_to_int64(static_cast<double>(*xp_to_level) * 3600.0 / static_cast<double>(*pace));
}

// An open death runs up to now_ms, so its share grows between reports until the cap. Milliseconds
// are summed before dividing: two deaths of 1,500 ms give 3 seconds, not 2.
std::int64_t time_lost_sec(const LevelingSession& session, std::int64_t now_ms) {
    std::int64_t lost_ms = 0;
    for (const DeathRecord& death : session.deaths) {
        lost_ms = saturating_add(lost_ms, clamped_span(death.died_ms, death.alive_ms.value_or(now_ms), k_max_gap_ms));
    }
    return lost_ms / 1000;
}

template <typename T>
json::Value optional_value(const std::optional<T>& value) {
    if (!value) return nullptr;
    return json::Value(*value);
}

}  // namespace

void LevelingSession::apply(std::int64_t at_ms, ChatEvent event) {
    // Set by arrival, not by the smallest time: a later call with an older time leaves the session
    // start where it is.
    if (!first_event_ms) first_event_ms = at_ms;
    last_event_ms = last_event_ms ? std::max(*last_event_ms, at_ms) : at_ms;
    if (const auto* xp = std::get_if<ChatEvent::Xp>(&event.value)) {
        apply_xp(at_ms, *xp);
    } else if (const auto* level_up = std::get_if<ChatEvent::LevelUp>(&event.value)) {
        // The newest level-ups matter: the report shows the current level from them.
        level_ups.push_back({level_up->level, at_ms});
        if (level_ups.size() > k_max_level_ups) level_ups.pop_front();
    } else if (std::holds_alternative<ChatEvent::QuestAccepted>(event.value)) {
        quests_accepted = wrapping_add<std::uint32_t>(quests_accepted, 1);
    } else if (auto* completed = std::get_if<ChatEvent::QuestCompleted>(&event.value)) {
        quests_completed = wrapping_add<std::uint32_t>(quests_completed, 1);
        recent_completed.push_back(std::move(completed->name));
        if (recent_completed.size() > k_recent_quests) recent_completed.pop_front();
    } else if (const auto* money = std::get_if<ChatEvent::Money>(&event.value)) {
        money_copper = wrapping_add(money_copper, money->copper);
    } else if (const auto* loot = std::get_if<ChatEvent::ItemLoot>(&event.value)) {
        loot_items = wrapping_add(loot_items, loot->count);
    }
}

// The same amount goes to the total and to one bucket, so the buckets add up to total_xp. The
// rested bonus is tallied apart and not added to the total.
void LevelingSession::apply_xp(std::int64_t at_ms, const ChatEvent::Xp& xp) {
    const XpBucket bucket = bucket_of(xp.kind, in_instance);
    total_xp = wrapping_add(total_xp, xp.amount);
    auto& counter = by_source[static_cast<std::size_t>(bucket)];
    counter = wrapping_add(counter, xp.amount);
    rested_bonus_xp = wrapping_add(rested_bonus_xp, xp.rested_bonus);
    // Pushed before the trimming loop, which therefore stops at this entry at the latest, its age
    // being zero, and front() never meets an empty deque.
    xp_events.push_back({at_ms, xp.amount, xp.rested_bonus, bucket});
    while (saturating_sub(at_ms, xp_events.front().at_ms) > k_xp_history_ms) xp_events.pop_front();
}

void LevelingSession::record_death(std::int64_t at_ms) {
    // A death can open the session by itself, so a report may exist with no experience in it.
    if (!first_event_ms) first_event_ms = at_ms;
    deaths.push_back({at_ms, std::nullopt});
}

void LevelingSession::mark_alive(std::int64_t at_ms) {
    if (deaths.empty()) return;
    DeathRecord& last = deaths.back();
    // The first later time wins; further calls do not lengthen a death already closed.
    if (!last.alive_ms && at_ms > last.died_ms) last.alive_ms = at_ms;
}

std::optional<SessionReport> session_report(const LevelingSession& session, std::int64_t now_ms) {
    if (!session.first_event_ms) return std::nullopt;
    const std::int64_t start = *session.first_event_ms;
    SessionReport report;
    report.session_start_ms = start;
    report.updated_ms = now_ms;
    report.last_event_ms = session.last_event_ms;
    report.total_xp = session.total_xp;
    report.per_hour = rates(session, start, now_ms);
    report.by_source = session.by_source;
    report.rested_bonus_xp = session.rested_bonus_xp;
    fill_level(session, report);
    // Has to follow both rates() and fill_level(), whose results it combines.
    report.time_to_level_sec = time_to_level(report.per_hour, report.xp_to_level);
    const std::size_t shown = std::min(k_reported_level_ups, session.level_ups.size());
    // Reverse iterators put the newest first, and the minimum above keeps the end in range when
    // fewer than ten exist.
    report.level_ups.assign(session.level_ups.rbegin(), session.level_ups.rbegin() + static_cast<std::ptrdiff_t>(shown));
    report.death_count = session.deaths.size();
    report.time_lost_sec = time_lost_sec(session, now_ms);
    report.quests_accepted = session.quests_accepted;
    report.quests_completed = session.quests_completed;
    report.recent_quests.assign(session.recent_completed.begin(), session.recent_completed.end());
    report.money_copper = session.money_copper;
    report.loot_items = session.loot_items;
    return report;
}

// Reads the report alone, so the JSON describes the moment in updated_ms, whatever the session has
// taken in since.
json::Value session_report_to_value(const SessionReport& report) {
    json::Array level_ups;
    for (const LevelUpEntry& entry : report.level_ups) {
        level_ups.push_back(json::Object{{"level", entry.level}, {"atMs", entry.at_ms}});
    }
    json::Array recent(report.recent_quests.begin(), report.recent_quests.end());
    const auto& by_source = report.by_source;
    return json::Object{
        {"schemaVersion", report.schema_version},
        {"source", report.source},
        {"sessionStartMs", report.session_start_ms},
        {"updatedMs", report.updated_ms},
        {"lastEventMs", optional_value(report.last_event_ms)},
        {"totalXp", report.total_xp},
        {"perHour", json::Object{{"session", optional_value(report.per_hour.session)},
                                 {"last10m", optional_value(report.per_hour.last10m)},
                                 {"last30m", optional_value(report.per_hour.last30m)},
                                 {"last60m", optional_value(report.per_hour.last60m)}}},
        {"bySource", json::Object{{"quest", by_source[static_cast<std::size_t>(XpBucket::Quest)]},
                                  {"kill", by_source[static_cast<std::size_t>(XpBucket::Kill)]},
                                  {"exploration", by_source[static_cast<std::size_t>(XpBucket::Exploration)]},
                                  {"dungeon", by_source[static_cast<std::size_t>(XpBucket::Dungeon)]},
                                  {"other", by_source[static_cast<std::size_t>(XpBucket::Other)]}}},
        {"restedBonusXp", report.rested_bonus_xp},
        {"restedRemaining", optional_value(report.rested_remaining)},
        {"level", optional_value(report.level)},
        {"xpToLevel", optional_value(report.xp_to_level)},
        {"timeToLevelSec", optional_value(report.time_to_level_sec)},
        {"levelUps", std::move(level_ups)},
        {"deaths", json::Object{{"count", report.death_count}, {"timeLostSec", report.time_lost_sec}}},
        {"quests", json::Object{{"accepted", report.quests_accepted},
                                {"completed", report.quests_completed},
                                {"recent", std::move(recent)}}},
        {"moneyCopper", report.money_copper},
        {"lootItems", report.loot_items},
    };
}

}  // namespace brimvale::leveling
