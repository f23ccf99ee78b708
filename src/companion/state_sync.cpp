#include "companion/state_sync.h"

#include <map>

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/atomic_file.h"
#include "client/upload.h"
#include "companion/context.h"
#include "companion/game_paths.h"
#include "companion/outbox.h"
#include "companion/output.h"
#include "companion/snapshot_codec.h"
#include "snapshot/changes.h"
#include "snapshot/fingerprint.h"
#include "snapshot/key.h"
#include "snapshot/saved_variables.h"

namespace brimvale::companion {

std::vector<SavedVariablesText> read_saved_variables_files(const AppContext& context, Output& output) {
    std::vector<SavedVariablesText> texts;
    for (const auto& path : list_saved_variables_files(context)) {
        auto text = base::read_file(path);
        if (!text) {
            output.err(fmt::format("cannot read {}: {}\n", base::path_to_utf8(path), text.error()));
            continue;
        }
        texts.push_back({path, std::move(*text)});
    }
    return texts;
}

std::optional<snapshot::Snapshot> latest_snapshot(const AppContext& context, Output& output) {
    std::optional<snapshot::Snapshot> newest;
    for (const auto& file : read_saved_variables_files(context, output)) {
        auto parsed = snapshot::parse_saved_variables(file.text);
        if (!parsed) continue;
        for (auto& snap : parsed->snapshots) {
            if (!newest || snap.captured_at >= newest->captured_at) newest = std::move(snap);
        }
    }
    if (newest) client::set_addon_headers(newest->addon_version, newest->flavor);
    return newest;
}

StatePlan plan_state_uploads(const std::vector<SavedVariablesText>& files, const SyncState& state,
                             const LastCopyReader& last_copy) {
    StatePlan plan;
    std::map<std::string, snapshot::Snapshot> records;
    for (const auto& file : files) {
        // With several accounts, only the path tells which file a warning is about.
        auto parsed = snapshot::parse_saved_variables(file.text);
        if (!parsed) {
            plan.warnings.push_back(fmt::format("{}: {}", file.path.string(), parsed.error().fmt()));
            continue;
        }
        for (const auto& warning : parsed->warnings) {
            plan.warnings.push_back(fmt::format("{}: skipped {}", file.path.string(), warning));
        }
        for (auto& snap : parsed->snapshots) {
            std::string key = snapshot::snapshot_key(snap);
            auto it = records.find(key);
            if (it == records.end()) {
                records.emplace(std::move(key), std::move(snap));
            } else if (snap.captured_at > it->second.captured_at) {
                it->second = std::move(snap);
            }
        }
    }
    // The newest key: greatest capturedAt, and among equal times the greatest key.
    const std::string* newest_key = nullptr;
    std::int64_t newest_at = 0;
    for (const auto& [key, snap] : records) {
        if (newest_key == nullptr || snap.captured_at >= newest_at) {
            newest_key = &key;
            newest_at = snap.captured_at;
        }
    }
    for (auto& [key, snap] : records) {
        std::string fingerprint = snapshot::snapshot_fingerprint(snap);
        const bool newest = newest_key != nullptr && key == *newest_key;
        const bool now_playing = newest && (!state.active || *state.active != key);
        const auto uploaded = state.uploaded.find(key);
        if (uploaded != state.uploaded.end() && uploaded->second == fingerprint && !now_playing) continue;
        std::vector<std::string> reasons = snapshot::snapshot_changes(last_copy(key), snap);
        if (now_playing && reasons.empty()) reasons.emplace_back("now playing this character");
        std::string body = snapshot_to_json(snap);
        plan.uploads.push_back(
            {key, std::move(fingerprint), std::move(snap), std::move(body), std::move(reasons), newest});
    }
    return plan;
}

std::vector<StateUpload> pending_state_uploads(const AppContext& context, const SyncState& state, Output& output) {
    const auto outbox = outbox_dir(context.config_dir);
    auto plan = plan_state_uploads(read_saved_variables_files(context, output), state,
                                   [&outbox](const std::string& key) { return read_last_copy(outbox, key); });
    for (const auto& warning : plan.warnings) output.err(fmt::format("warning: {}\n", warning));
    return std::move(plan.uploads);
}

SyncRunResult run_state_sync(const AppContext& context, const client::ApiClient& api, std::string_view token,
                             SyncState& state, Output& output) {
    const auto outbox = outbox_dir(context.config_dir);
    SyncRunResult done{SyncRunResult::Kind::Done};
    for (auto& upload : pending_state_uploads(context, state, output)) {
        // The copy is for the player to look at; an upload goes on without it.
        const auto copy = write_outbox_copy(outbox, "state", upload.key, upload.body);
        const std::string reasons =
            upload.reasons.empty() ? "first sync" : fmt::format("{}", fmt::join(upload.reasons, "; "));
        auto outcome = client::upload_json(api, "/api/companion/state", token, upload.body, client::k_state_cap);
        if (!outcome) {
            output.err(fmt::format("upload of {} failed, will retry: {}\n", upload.key, outcome.error().to_string()));
            ++done.not_stored;
            continue;
        }
        using Kind = client::UploadOutcome::Kind;
        switch (outcome->kind) {
            case Kind::Unauthorized: return {SyncRunResult::Kind::Unauthorized};
            case Kind::RateLimited: return {SyncRunResult::Kind::RateLimited, outcome->retry_after};
            case Kind::Rejected:
                output.err(fmt::format("server rejected {}: {}\n", upload.key, outcome->message));
                ++done.not_stored;
                continue;
            case Kind::Stored:
            case Kind::Unchanged: break;
        }
        output.out(fmt::format("uploaded {} ({} bytes): {}\n", upload.key, upload.body.size(), reasons));
        if (copy) output.out(fmt::format("  copy: {}\n", copy->string()));
        // The last copy only improves the next change lines.
        (void)write_last_copy(outbox, upload.key, upload.body);
        state.uploaded[upload.key] = upload.fingerprint;
        if (upload.newest) state.active = upload.key;
        if (auto saved = SyncState::save(context.config_dir, state); !saved) {
            output.err(fmt::format("cannot save sync state: {}\n", saved.error()));
        }
    }
    return done;
}

}  // namespace brimvale::companion
