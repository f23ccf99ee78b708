/*
 * Turns the analyzer's current state into a snapshot and decides when it is worth sending. A
 * caller takes a snapshot, asks live_push_due, and calls record_live_push after a send, because
 * the next decision compares against that memo. Two clocks are kept apart: log time for combat and
 * new lines, the caller's time for the repeat interval.
 */
#include "roster/group_snapshot.h"

#include "roster/spec_table.h"

#include <fmt/format.h>

#include <algorithm>

namespace brimvale::roster {

namespace {

// a - b <= limit without overflow, for a >= b or not.
bool within(std::int64_t a, std::int64_t b, std::int64_t limit) {
    // On overflow the order of the operands settles it: a far below b is within the limit, a far
    // above b is not.
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return a < b;
    return difference <= limit;
}

}  // namespace

std::optional<GroupSnapshot> group_snapshot(const GroupAnalyzer& analyzer, std::int64_t now_ms) {
    const std::optional<std::int64_t> last_line = analyzer.last_line_ms();
    if (!last_line) return std::nullopt;

    GroupSnapshot snapshot;
    for (const RosterMember* member : analyzer.active_members()) {
        SnapshotMember& row = snapshot.members.emplace_back(SnapshotMember{member->name, {}, {}, {}});
        if (const SpecInfo* info = member->spec_id ? spec_info(*member->spec_id) : nullptr) {
            row.class_token = info->class_token;
            row.spec = info->spec;
            row.role = info->role;
        }
    }
    std::ranges::stable_sort(snapshot.members, {}, &SnapshotMember::name);
    // Active members exclude the player, hence the added one: 45 others give size 46 but only 40
    // rows.
    snapshot.size = snapshot.members.size() + 1;
    if (snapshot.members.size() > k_snapshot_max_members) snapshot.members.resize(k_snapshot_max_members);

    const std::optional<std::int64_t> engaged = analyzer.last_engaged_ms();
    // Both are log times: engaged at 10000, the group stays in combat up to a line at 16000.
    snapshot.in_combat = analyzer.encounter_open() || (engaged && within(*last_line, *engaged, k_in_combat_ms));
    snapshot.in_encounter = analyzer.encounter_open();
    snapshot.character = analyzer.my_name();
    snapshot.observed_at_ms = *last_line;
    snapshot.sent_at_ms = now_ms;
    snapshot.zone = analyzer.zone();
    snapshot.map = analyzer.map();
    snapshot.position = analyzer.position();
    snapshot.kind = analyzer.group_kind();
    snapshot.advanced_logging = analyzer.advanced_logging();
    return snapshot;
}

// A change outside these parts, such as position or a member's spec, leaves the text equal and
// waits for the repeat.
std::string group_signature(const GroupSnapshot& snapshot) {
    std::string signature = snapshot.zone ? fmt::format("Some({})", snapshot.zone->instance_id) : "None";
    signature += '|';
    signature += snapshot.map ? fmt::format("Some({})", snapshot.map->ui_map_id) : "None";
    signature += '|';
    signature += snapshot.kind;
    signature += '|';
    for (std::size_t i = 0; i < snapshot.members.size(); ++i) {
        if (i != 0) signature += ',';
        signature += snapshot.members[i].name;
    }
    signature += '|';
    signature += snapshot.character.value_or("");
    return signature;
}

bool live_push_due(const LivePushMemo& memo, const GroupSnapshot& snapshot, std::int64_t now_ms) {
    if (snapshot.in_encounter) return false;
    if (!memo.last_signature || *memo.last_signature != group_signature(snapshot)) return true;
    if (memo.last_observed_ms == snapshot.observed_at_ms) return false;
    // One less than the interval makes a repeat due at exactly 60000 ms; a caller's clock that
    // stepped back counts as within, so no repeat is due.
    return !memo.last_push_ms || !within(now_ms, *memo.last_push_ms, k_live_repeat_ms - 1);
}

void record_live_push(LivePushMemo& memo, const GroupSnapshot& snapshot, std::int64_t now_ms) {
    memo.last_signature = group_signature(snapshot);
    memo.last_push_ms = now_ms;
    memo.last_observed_ms = snapshot.observed_at_ms;
}

}  // namespace brimvale::roster
