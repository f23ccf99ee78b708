#pragma once

#include "companion/leveling_tracker.h"
#include "json/value.h"
#include "roster/group_snapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::client {
class ApiClient;
}

namespace brimvale::companion {

struct CompanionAgent;

/// The live record posted to "/api/companion/live".
using LivePayload = roster::GroupSnapshot;

/// Largest live body the service takes.
inline constexpr std::size_t k_live_body_cap = 8192;

/// The record as a JSON value: "advancedLogging", "character", "group" {kind, members, size},
/// "inCombat", "inEncounter", "map", "observedAtMs", "position", "schemaVersion", "sentAtMs",
/// "zone"; unknown parts as null, a member's unknown class, spec or role left out.
[[nodiscard]] json::Value live_payload_to_value(const LivePayload& payload);

/// A live body to post, with what the engine's memos become once the service took it.
struct LivePush {
    std::string body;
    roster::LivePushMemo live_memo;
    /// Only when the body carries "xp".
    std::optional<XpMemo> xp_memo;
};

/// The push due at `now_ms`, with the session's report under "xp", when the group state or the
/// leveling progress changed enough since the last push the service took; none otherwise
/// (never during an encounter). Changes nothing: `note_live_push` records a push that went
/// through, so that one that failed is due again.
[[nodiscard]] std::optional<LivePush> build_live_payload(const CompanionAgent& agent, std::int64_t now_ms);

/// Records `push` in the engine's memos as the last one the service took.
void note_live_push(CompanionAgent& agent, const LivePush& push);

/// Posts the body of `build_live_payload`, when there is one, and notes it when the service
/// stored it (or had it already); nothing is printed.
void push_live(CompanionAgent& agent, const client::ApiClient& client, std::string_view token, std::int64_t now_ms);

}  // namespace brimvale::companion
