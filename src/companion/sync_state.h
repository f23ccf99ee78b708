#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::companion {

/// What the state sync remembers in "sync-state.json", fields in the file's key order.
struct SyncState {
    /// Snapshot key -> fingerprint of the last upload the server stored or had unchanged.
    std::map<std::string, std::string> uploaded;
    /// Carried through load and save unchanged.
    std::vector<std::string> encounters;
    /// Snapshot key of the character last reported as the one being played.
    std::optional<std::string> active;

    /// Reads the file of the settings folder; the default record on any problem.
    [[nodiscard]] static SyncState load(const std::filesystem::path& config_dir);
    /// Writes the whole record through "sync-state.tmp"; "write {}: {}" or "rename {}: {}".
    [[nodiscard]] static std::expected<void, std::string> save(const std::filesystem::path& config_dir,
                                                               const SyncState& state);

    friend bool operator==(const SyncState&, const SyncState&) = default;
};

/// Reads the text of "sync-state.json" by its strict rules; no value when it breaks one.
[[nodiscard]] std::optional<SyncState> parse_sync_state(std::string_view text);

/// The pretty text of "sync-state.json".
[[nodiscard]] std::string sync_state_to_json(const SyncState& state);

}  // namespace brimvale::companion
