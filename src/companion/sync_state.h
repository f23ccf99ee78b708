#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/settings_file.h"

namespace brimvale::companion {

/// What the state sync remembers in "sync-state.json", fields in the file's key order.
struct SyncState {
    /// Snapshot key -> fingerprint of the last upload the server stored or had unchanged.
    std::map<std::string, std::string> uploaded;
    /// Carried through load and save unchanged.
    std::vector<std::string> encounters;
    /// Snapshot key of the character last reported as the one being played.
    std::optional<std::string> active;

    /// Reads the file of the settings folder; the default record on any problem, and a file
    /// that is there but unreadable, larger than 1 MiB or invalid is named in `broken`.
    [[nodiscard]] static LoadedSettings<SyncState> read(const std::filesystem::path& config_dir);
    /// `read` without the problem.
    [[nodiscard]] static SyncState load(const std::filesystem::path& config_dir);
    /// Writes the whole record through "sync-state.tmp", first moving a broken file in its
    /// place to "sync-state.json.broken"; "write {}: {}" or "rename {}: {}".
    [[nodiscard]] static std::expected<void, std::string> save(const std::filesystem::path& config_dir,
                                                               const SyncState& state);

    friend bool operator==(const SyncState&, const SyncState&) = default;
};

/// Reads the text of "sync-state.json" by its strict rules; the error says which broke, where.
[[nodiscard]] std::expected<SyncState, std::string> read_sync_state_text(std::string_view text);
/// The same without the reason.
[[nodiscard]] std::optional<SyncState> parse_sync_state(std::string_view text);

/// The pretty text of "sync-state.json".
[[nodiscard]] std::string sync_state_to_json(const SyncState& state);

}  // namespace brimvale::companion
