/*
 * Turns the game's saved-variables files into per-character uploads and sends them. Files are
 * parsed one after another through a LuaReader, a Planner keeps the newest snapshot for each key,
 * and its finish() compares fingerprints with SyncState to decide what has to go out.
 * run_state_sync() then sends the uploads in turn, notes each outcome in the outbox, and updates
 * and saves SyncState after each accepted one, which is what keeps the next run from planning it
 * again.
 */
#include "companion/state_sync.h"

#include <map>
#include <optional>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/file.h"
#include "base/path_text.h"
#include "client/upload.h"
#include "companion/context.h"
#include "companion/game_paths.h"
#include "companion/outbox.h"
#include "companion/output.h"
#include "companion/snapshot_codec.h"
#include "luatable/limits.h"
#include "luatable/parse.h"
#include "snapshot/changes.h"
#include "snapshot/fingerprint.h"
#include "snapshot/key.h"
#include "snapshot/saved_variables.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

namespace {

using ParsedFile = std::expected<snapshot::ParsedSavedVariables, snapshot::SavedVariablesError>;

/// One saved-variables file read piece by piece, never held whole; none when it cannot be read
/// ("cannot read {}: {}" on the error output).
std::optional<ParsedFile> parse_saved_variables_file(const fs::path& path, Output& output, luatable::LuaReader& lua) {
    // A file over the limit is refused unread, with its size.
    if (const auto facts = base::file_facts(path); facts && facts->length > luatable::k_max_text_bytes) {
        // This is a result that holds an error, so Planner::add() turns it into a warning.
        // std::nullopt, by contrast, means that the problem has already been printed and there is
        // nothing to add.
        return std::unexpected(snapshot::SavedVariablesError{snapshot::SavedVariablesError::Kind::Parse,
                                                             luatable::LuaParseError::file_too_large(facts->length)});
    }
    auto file = base::File::open(path, base::File::Access::Read);
    if (!file) {
        output.err(fmt::format("cannot read {}: {}\n", base::path_to_utf8(path), file.error().message()));
        return std::nullopt;
    }
    // The callback can hand the parser only a byte count, so a read error is kept here and
    // reported to the parser as 0 bytes.
    std::optional<std::error_code> failed;
    const auto read = [&](std::span<char> buffer) -> std::size_t {
        const auto got = file->read(buffer.data(), buffer.size());
        if (got) return *got;
        failed = got.error();
        return 0;
    };
    auto parsed = snapshot::parse_saved_variables(read, lua);
    // Checked before the parse result is used: after a read error the parser has seen only part of
    // the file, and whatever it made of that part must not count.
    if (failed) {
        output.err(fmt::format("cannot read {}: {}\n", base::path_to_utf8(path), failed->message()));
        return std::nullopt;
    }
    return parsed;
}

/// The records of several files, newest per key, then the uploads they call for.
class Planner {
public:
    void add(const fs::path& path, ParsedFile parsed) {
        // With several accounts, only the path tells which file a warning is about.
        if (!parsed) {
            m_warnings.push_back(fmt::format("{}: {}", path.string(), parsed.error().fmt()));
            return;
        }
        for (const auto& warning : parsed->warnings) {
            m_warnings.push_back(fmt::format("{}: skipped {}", path.string(), warning));
        }
        for (auto& snap : parsed->snapshots) {
            std::string key = snapshot::snapshot_key(snap);
            auto it = m_records.find(key);
            // On equal times the snapshot added first stays: 100 followed by 100 keeps the first,
            // 100 followed by 101 takes the second. latest_snapshot() breaks ties the other way.
            if (it == m_records.end()) {
                m_records.emplace(std::move(key), std::move(snap));
            } else if (snap.captured_at > it->second.captured_at) {
                it->second = std::move(snap);
            }
        }
    }

    /// The uploads without their bodies, which take as much room again as the snapshots.
    StatePlan finish(const SyncState& state, const LastCopyReader& last_copy) {
        StatePlan plan;
        plan.warnings = std::move(m_warnings);
        // The newest key: greatest capturedAt, and among equal times the greatest key.
        const std::string* newest_key = nullptr;
        std::int64_t newest_at = 0;
        for (const auto& [key, snap] : m_records) {
            // The map runs in ascending key order, so >= lets the greater key win a tie: "a" and
            // "b" both at 100 give "b". The null test accepts the first record whatever its time,
            // even a negative one.
            if (newest_key == nullptr || snap.captured_at >= newest_at) {
                newest_key = &key;
                newest_at = snap.captured_at;
            }
        }
        // Snapshots are moved out in this loop but keys are copied, because newest_key points at a
        // key inside the map. The map must therefore stay uncleared until the loop ends.
        for (auto& [key, snap] : m_records) {
            std::string fingerprint = snapshot::snapshot_fingerprint(snap);
            const bool newest = newest_key != nullptr && key == *newest_key;
            const bool now_playing = newest && (!state.active || *state.active != key);
            const auto uploaded = state.uploaded.find(key);
            // An unchanged record is left out unless the player has switched to it. If "a" is
            // active and "b" becomes the newest with its old fingerprint, "b" is still uploaded so
            // that the active character changes; "a" is skipped if it is unchanged too.
            if (uploaded != state.uploaded.end() && uploaded->second == fingerprint && !now_playing) continue;
            // The comparison needs the whole snapshot, so it comes before the move into the
            // upload. The last copy is read only for records that are really going out.
            std::vector<std::string> reasons = snapshot::snapshot_changes(last_copy(key), snap);
            // run_state_sync() prints an empty list as "first sync", so a mere switch of character
            // needs a reason of its own.
            if (now_playing && reasons.empty()) reasons.emplace_back("now playing this character");
            plan.uploads.push_back({key, std::move(fingerprint), std::move(snap), {}, std::move(reasons), newest});
        }
        m_records.clear();
        return plan;
    }

private:
    std::map<std::string, snapshot::Snapshot> m_records;
    std::vector<std::string> m_warnings;
};

/// Every saved-variables file of the context, one at a time.
Planner plan_files(const AppContext& context, Output& output, luatable::LuaReader& lua) {
    Planner planner;
    for (const auto& path : list_saved_variables_files(context)) {
        if (auto parsed = parse_saved_variables_file(path, output, lua)) planner.add(path, std::move(*parsed));
    }
    return planner;
}

/// The plan over the settings folder's outbox, without bodies; prints each warning.
StatePlan plan_without_bodies(const AppContext& context, const SyncState& state, Output& output,
                              luatable::LuaReader& lua) {
    const auto outbox = outbox_dir(context.config_dir);
    // The lambda holds `outbox` by reference, which is enough because finish() calls it only
    // before returning.
    auto plan = plan_files(context, output, lua).finish(
        state, [&outbox](const std::string& key) { return read_last_copy(outbox, key); });
    for (const auto& warning : plan.warnings) output.err(fmt::format("warning: {}\n", warning));
    return plan;
}

}  // namespace

std::optional<snapshot::Snapshot> latest_snapshot(const AppContext& context, Output& output) {
    luatable::LuaReader lua;
    return latest_snapshot(context, output, lua);
}

std::optional<snapshot::Snapshot> latest_snapshot(const AppContext& context, Output& output,
                                                  luatable::LuaReader& lua) {
    std::optional<snapshot::Snapshot> newest;
    for (const auto& path : list_saved_variables_files(context)) {
        auto parsed = parse_saved_variables_file(path, output, lua);
        // A file that fails to parse is passed over without a message here; only one that cannot
        // be read is reported.
        if (!parsed || !*parsed) continue;
        for (auto& snap : (*parsed)->snapshots) {
            // >= makes the later snapshot win on equal times, both within a file and across files
            // in listing order.
            if (!newest || snap.captured_at >= newest->captured_at) newest = std::move(snap);
        }
    }
    // Without any snapshot the headers are left as they were.
    if (newest) client::set_addon_headers(newest->addon_version, newest->flavor);
    return newest;
}

StatePlan plan_state_uploads(const std::vector<SavedVariablesText>& files, const SyncState& state,
                             const LastCopyReader& last_copy) {
    Planner planner;
    luatable::LuaReader lua;
    for (const auto& file : files) planner.add(file.path, snapshot::parse_saved_variables(file.text, lua));
    StatePlan plan = planner.finish(state, last_copy);
    // finish() leaves the bodies empty, so they are filled in here for callers that want the
    // complete uploads.
    for (auto& upload : plan.uploads) upload.body = snapshot_to_json(upload.snapshot);
    return plan;
}

std::vector<StateUpload> pending_state_uploads(const AppContext& context, const SyncState& state, Output& output) {
    luatable::LuaReader lua;
    auto uploads = plan_without_bodies(context, state, output, lua).uploads;
    for (auto& upload : uploads) upload.body = snapshot_to_json(upload.snapshot);
    return uploads;
}

SyncRunResult run_state_sync(const AppContext& context, const client::ApiClient& api, std::string_view token,
                             SyncState& state, Output& output) {
    luatable::LuaReader lua;
    return run_state_sync(context, api, token, state, output, lua);
}

SyncRunResult run_state_sync(const AppContext& context, const client::ApiClient& api, std::string_view token,
                             SyncState& state, Output& output, luatable::LuaReader& lua) {
    const auto outbox = outbox_dir(context.config_dir);
    SyncRunResult done{SyncRunResult::Kind::Done};
    // The plan is complete before the first upload, so changes to `state` inside the loop do not
    // alter what this run sends. The loop keeps the temporary plan alive until it ends.
    for (auto& upload : plan_without_bodies(context, state, output, lua).uploads) {
        // Each body is made just before its upload, and its snapshot let go: never all at once.
        const std::string body = snapshot_to_json(upload.snapshot);
        upload.snapshot = {};
        // The copy is for the player to look at; an upload goes on without it.
        const auto copy = write_outbox_copy(outbox, "state", upload.key, body);
        const std::string reasons =
            upload.reasons.empty() ? "first sync" : fmt::format("{}", fmt::join(upload.reasons, "; "));
        auto outcome = client::upload_json(api, "/api/companion/state", token, body, client::k_state_cap);
        // If the copy could not be written, the outcome is recorded under an empty name.
        const std::string copy_name = copy ? base::path_to_utf8(copy->filename()) : std::string();
        const auto note = [&](UploadResult result, std::string message = {}) {
            // The record only decides what the window lists; the upload stands without it.
            (void)record_upload_outcome(outbox, {copy_name, result, std::move(message)});
        };
        // No answer was obtained for this upload, but the next ones are still tried. `state` is
        // not touched, so the next run finds the old fingerprint and plans this one again.
        if (!outcome) {
            output.err(fmt::format("upload of {} failed, will retry: {}\n", upload.key, outcome.error().to_string()));
            note(UploadResult::Failed, fmt::format("{}: {}", upload.key, outcome.error().to_string()));
            ++done.not_stored;
            continue;
        }
        using Kind = client::UploadOutcome::Kind;
        // Inside the switch, `continue` goes on to the next upload, while `break` only leaves the
        // switch and reaches the bookkeeping for accepted uploads below.
        switch (outcome->kind) {
            case Kind::Unauthorized:
                note(UploadResult::Failed, fmt::format("{}: not authorized", upload.key));
                // The remaining uploads are not tried. The result is a fresh one, so failures
                // counted in `done` are not passed on.
                return {SyncRunResult::Kind::Unauthorized};
            case Kind::RateLimited:
                note(UploadResult::Failed,
                     fmt::format("{}: rate limited for {} s", upload.key, outcome->retry_after));
                return {SyncRunResult::Kind::RateLimited, outcome->retry_after};
            case Kind::Rejected:
                output.err(fmt::format("server rejected {}: {}\n", upload.key, outcome->message));
                note(UploadResult::Failed, fmt::format("{}: {}", upload.key, outcome->message));
                ++done.not_stored;
                continue;
            case Kind::Stored: note(UploadResult::Stored); break;
            // Unchanged counts as accepted: the fingerprint has to be recorded as for Stored, or
            // the same record would be planned on every run.
            case Kind::Unchanged: note(UploadResult::Unchanged); break;
        }
        output.out(fmt::format("uploaded {} ({} bytes): {}\n", upload.key, body.size(), reasons));
        if (copy) output.out(fmt::format("  copy: {}\n", copy->string()));
        // The last copy only improves the next change lines.
        (void)write_last_copy(outbox, upload.key, body);
        state.uploaded[upload.key] = upload.fingerprint;
        // Set only once the newest record is accepted. If its upload fails, the old active key
        // stays and the next run again sees a switch of character.
        if (upload.newest) state.active = upload.key;
        // Saved after each upload rather than at the end, so an early return loses nothing: if the
        // third is rate limited, the first two are already on disk. A failed save is only
        // reported; `state` in memory keeps the change and the run goes on.
        if (auto saved = SyncState::save(context.config_dir, state); !saved) {
            output.err(fmt::format("cannot save sync state: {}\n", saved.error()));
        }
    }
    return done;
}

}  // namespace brimvale::companion
