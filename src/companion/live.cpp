/*
 * Builds the JSON live state and decides when it is worth posting. `push_live` asks
 * `build_live_payload` for a body, which starts from the analyzer's group snapshot or, when there
 * is none, from a solo record made of the tracker's data. That record and the session's progress
 * are held against two memos of earlier pushes, and only a change that counts is turned into JSON.
 * Building a body updates the memos, so `build_live_payload` is not a plain query: a caller that
 * drops its result loses that push.
 */
#include "companion/live.h"

#include "client/upload.h"
#include "companion/engine.h"
#include "json/write.h"
#include "leveling/session.h"

#include <utility>

namespace brimvale::companion {
namespace {

// Shortest gap between two pushes made for gained experience or deaths alone; a new level does not
// wait for it.
constexpr std::int64_t k_xp_repeat_ms = 60'000;

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

json::Value member_value(const roster::SnapshotMember& member) {
    json::Object object;
    object.emplace("name", json::Value(member.name));
    if (member.class_token) object.emplace("class", json::Value(*member.class_token));
    if (member.spec) object.emplace("spec", json::Value(*member.spec));
    if (member.role) object.emplace("role", json::Value(*member.role));
    return json::Value(std::move(object));
}

/// The record the engine sends itself before the analyzer has seen a combat line.
LivePayload own_record(const LevelingTracker& tracker, std::int64_t now_ms) {
    LivePayload record;
    record.character = tracker.player_label;
    // Time of the last session event, so the reader can tell the age of the state from the time of
    // sending; without such an event both are `now_ms`.
    record.observed_at_ms = tracker.leveling.last_event_ms.value_or(now_ms);
    record.sent_at_ms = now_ms;
    record.kind = "solo";
    record.size = 1;
    return record;
}

bool xp_changed(const LevelingTracker& tracker, std::int64_t now_ms) {
    const leveling::LevelingSession& session = tracker.leveling;
    const XpMemo& memo = tracker.xp_memo;
    // A session without events has no progress to show.
    if (!session.first_event_ms) return false;
    // The first report and a change in the number of level-ups go out at once.
    if (!memo.sent || session.level_ups.size() != memo.level_ups) return true;
    std::int64_t since = 0;
    // If the difference does not fit, its sign decides: a clock set far back counts as no time
    // passed, a far jump ahead as the full gap.
    if (__builtin_sub_overflow(now_ms, memo.sent_at_ms, &since)) since = now_ms < memo.sent_at_ms ? 0 : k_xp_repeat_ms;
    // With a push at 100'000 ms, experience gained by 130'000 waits, since only 30'000 ms have
    // passed; at 160'000 it is due. The totals are tested for being different, not larger, because
    // `observe_snapshot` can start a new session with smaller ones.
    return since >= k_xp_repeat_ms && (session.total_xp != memo.total_xp || session.deaths.size() != memo.deaths);
}

}  // namespace

json::Value live_payload_to_value(const LivePayload& payload) {
    json::Object group;
    group.emplace("kind", json::Value(payload.kind));
    group.emplace("size", json::Value(payload.size));
    json::Array members;
    for (const roster::SnapshotMember& member : payload.members) members.push_back(member_value(member));
    group.emplace("members", json::Value(std::move(members)));

    json::Object record;
    record.emplace("advancedLogging",
                   payload.advanced_logging ? json::Value(*payload.advanced_logging) : json::Value());
    record.emplace("character", optional_text(payload.character));
    record.emplace("group", json::Value(std::move(group)));
    record.emplace("inCombat", json::Value(payload.in_combat));
    record.emplace("inEncounter", json::Value(payload.in_encounter));
    // Stays a null value when the map is not known, so the key is present either way; position and
    // zone below work alike.
    json::Value map;
    if (payload.map) map = json::Value(json::Object{{"id", json::Value(payload.map->ui_map_id)},
                                                    {"name", json::Value(payload.map->name)}});
    record.emplace("map", std::move(map));
    record.emplace("observedAtMs", json::Value(payload.observed_at_ms));
    json::Value position;
    if (payload.position) {
        position = json::Value(json::Object{{"observedAtMs", json::Value(payload.position->observed_at_ms)},
                                            {"uiMapId", json::Value(payload.position->ui_map_id)},
                                            {"x", json::Value(payload.position->x)},
                                            {"y", json::Value(payload.position->y)}});
    }
    record.emplace("position", std::move(position));
    record.emplace("schemaVersion", json::Value(payload.schema_version));
    record.emplace("sentAtMs", json::Value(payload.sent_at_ms));
    json::Value zone;
    if (payload.zone) {
        zone = json::Value(json::Object{{"difficulty", json::Value(payload.zone->difficulty_id)},
                                        {"id", json::Value(payload.zone->instance_id)},
                                        {"name", json::Value(payload.zone->name)}});
    }
    record.emplace("zone", std::move(zone));
    return json::Value(std::move(record));
}

std::optional<std::string> build_live_payload(CompanionAgent& agent, std::int64_t now_ms) {
    LevelingTracker& tracker = agent.tracker;
    std::optional<LivePayload> record = roster::group_snapshot(agent.analyzer, now_ms);
    if (!record) {
        // Neither a group state nor a leveling event: there is nothing to tell yet.
        if (!tracker.leveling.first_event_ms) return std::nullopt;
        record = own_record(tracker, now_ms);
    }
    const bool due = roster::live_push_due(agent.live_memo, *record, now_ms);
    // Progress alone does not cause a push during an encounter. It is not lost, as `xp_memo` stays
    // unchanged and the difference is still there at a later tick.
    const bool send = due || (xp_changed(tracker, now_ms) && !record->in_encounter);
    if (!send) return std::nullopt;

    json::Value value = live_payload_to_value(*record);
    // Added to every body for which a report exists, also when the group state was the reason for
    // the push. The memo takes the counts of this moment, so the gap of `k_xp_repeat_ms` starts
    // anew.
    if (auto report = leveling::session_report(tracker.leveling, now_ms)) {
        value["xp"] = leveling::session_report_to_value(*report);
        tracker.xp_memo = XpMemo{true, now_ms, tracker.leveling.level_ups.size(), tracker.leveling.total_xp,
                                 tracker.leveling.deaths.size()};
    }
    // Noted also when only the experience asked for the push, since the body carried the group
    // state as well.
    roster::record_live_push(agent.live_memo, *record, now_ms);
    return json::write_compact(value, json::FloatStyle::BareExponent);
}

void push_live(CompanionAgent& agent, const client::ApiClient& client, std::string_view token, std::int64_t now_ms) {
    const std::optional<std::string> body = build_live_payload(agent, now_ms);
    if (!body) return;
    // The live state is a glimpse, not a record: a push that fails or is refused is neither
    // reported nor repeated (the memos already count it), so a service that refuses or never
    // answers is not asked again at every pass.
    (void)client::upload_json(client, "/api/companion/live", token, *body, k_live_body_cap);
}

}  // namespace brimvale::companion
