#pragma once

#include "roster/analyzer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::roster {

struct SnapshotMember {
    std::string name;
    std::optional<std::string> class_token;
    std::optional<std::string> spec;
    std::optional<std::string> role;
    friend bool operator==(const SnapshotMember&, const SnapshotMember&) = default;
};

/// The live state of the player and the group as the analyzer knows it now.
struct GroupSnapshot {
    std::uint32_t schema_version = 1;
    std::optional<std::string> character;
    /// Log time of the newest line.
    std::int64_t observed_at_ms = 0;
    /// The caller's time.
    std::int64_t sent_at_ms = 0;
    std::optional<ZoneInfo> zone;
    std::optional<MapInfo> map;
    std::optional<PlayerPosition> position;
    bool in_combat = false;
    bool in_encounter = false;
    /// "raid", "party" or "solo".
    std::string kind;
    /// Active members plus the player, counted before the cut to 40 members.
    std::size_t size = 0;
    /// At most 40, by name.
    std::vector<SnapshotMember> members;
    std::optional<bool> advanced_logging;
    friend bool operator==(const GroupSnapshot&, const GroupSnapshot&) = default;
};

/// What the engine remembers of its last live send.
struct LivePushMemo {
    std::optional<std::int64_t> last_push_ms;
    std::optional<std::int64_t> last_observed_ms;
    std::optional<std::string> last_signature;
};

inline constexpr std::size_t k_snapshot_max_members = 40;
/// The group counts as in combat this long (log time) after it last engaged an enemy.
inline constexpr std::int64_t k_in_combat_ms = 6'000;
/// An unchanged group state is sent again after this long, when new lines came.
inline constexpr std::int64_t k_live_repeat_ms = 60'000;

/// The snapshot at `now_ms` (the caller's clock); absent before the analyzer's first line.
[[nodiscard]] std::optional<GroupSnapshot> group_snapshot(const GroupAnalyzer& analyzer, std::int64_t now_ms);

/// "zone|map|kind|members|character", the parts on which two group states are compared.
[[nodiscard]] std::string group_signature(const GroupSnapshot& snapshot);

/// Whether the group state should be sent now: never during an encounter; at once when it
/// changed; otherwise once a minute while new lines come.
[[nodiscard]] bool live_push_due(const LivePushMemo& memo, const GroupSnapshot& snapshot, std::int64_t now_ms);

/// Notes a send of `snapshot` at `now_ms`.
void record_live_push(LivePushMemo& memo, const GroupSnapshot& snapshot, std::int64_t now_ms);

}  // namespace brimvale::roster
