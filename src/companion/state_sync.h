#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "companion/sync_state.h"
#include "snapshot/records.h"

namespace brimvale::luatable {
class LuaReader;
}

namespace brimvale::companion {

struct AppContext;
class Output;

/// One planned state upload.
struct StateUpload {
    std::string key;
    std::string fingerprint;
    snapshot::Snapshot snapshot;
    /// The upload body: the snapshot's compact JSON text.
    std::string body;
    /// What changed since the last accepted upload of this character.
    std::vector<std::string> reasons;
    /// The newest record of all files.
    bool newest = false;
};

struct StatePlan {
    std::vector<StateUpload> uploads;  // ascending key order
    std::vector<std::string> warnings;
};

/// How a state-sync run ended.
struct SyncRunResult {
    enum class Kind { Unauthorized = 0, RateLimited = 1, Done = 2 };
    Kind kind = Kind::Done;
    std::uint64_t retry_after_secs = 0;  // RateLimited only
    /// Done only: the uploads that failed or were refused, which the next run plans again.
    std::size_t not_stored = 0;
    friend bool operator==(const SyncRunResult&, const SyncRunResult&) = default;
};

/// The previous accepted snapshot of a key, if any.
using LastCopyReader = std::function<std::optional<snapshot::Snapshot>(const std::string& key)>;

/// One saved-variables file and its bytes.
struct SavedVariablesText {
    std::filesystem::path path;
    std::string text;
};

/// The newest snapshot of all files (the later one on equal times); sets the service
/// client's addon-version and flavour headers from it. Each file is read piece by piece, never
/// held whole; one that cannot be read is skipped with "cannot read {}: {}" on the error output.
[[nodiscard]] std::optional<snapshot::Snapshot> latest_snapshot(const AppContext& context, Output& output);
/// As above, reading through `lua`: a program that reads the files again and again keeps one
/// reader (one per thread), whose memory each reading reuses.
[[nodiscard]] std::optional<snapshot::Snapshot> latest_snapshot(const AppContext& context, Output& output,
                                                                luatable::LuaReader& lua);

/// Plans the uploads of new, changed and newly "now playing" records. Each warning begins with
/// the path of the file it concerns. No side effects.
[[nodiscard]] StatePlan plan_state_uploads(const std::vector<SavedVariablesText>& files, const SyncState& state,
                                           const LastCopyReader& last_copy);

/// The plan over the settings folder's outbox; prints each warning as "warning: {}".
[[nodiscard]] std::vector<StateUpload> pending_state_uploads(const AppContext& context, const SyncState& state,
                                                             Output& output);

/// Uploads the plan in key order, recording each stored upload in `state` (saved at once).
/// Stops at the first Unauthorized or RateLimited outcome. After a Done run without uploads
/// left over, another run over the same files plans nothing. Each body is made just before its
/// upload, so that the plan never holds them all.
[[nodiscard]] SyncRunResult run_state_sync(const AppContext& context, const client::ApiClient& api,
                                           std::string_view token, SyncState& state, Output& output);
/// As above, reading the files through `lua` (see `latest_snapshot`).
[[nodiscard]] SyncRunResult run_state_sync(const AppContext& context, const client::ApiClient& api,
                                           std::string_view token, SyncState& state, Output& output,
                                           luatable::LuaReader& lua);

}  // namespace brimvale::companion
