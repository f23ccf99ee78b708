#pragma once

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

/// The body to push at `now_ms`, with the session's report under "xp", when the group state or
/// the leveling progress changed enough; none otherwise (never during an encounter). Notes what
/// it returns in the engine's memos before anything is sent, so that a push that fails is not
/// repeated until something changes again.
[[nodiscard]] std::optional<std::string> build_live_payload(CompanionAgent& agent, std::int64_t now_ms);

/// Posts the body of `build_live_payload`, when there is one; the outcome is dropped, whatever it
/// is, and nothing is printed.
void push_live(CompanionAgent& agent, const client::ApiClient& client, std::string_view token, std::int64_t now_ms);

}  // namespace brimvale::companion
