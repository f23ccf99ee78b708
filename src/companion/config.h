#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion/settings_file.h"

namespace brimvale::companion {

/// Resolves the settings folder: the override as given, else "Brimvale" in the roaming
/// application-data folder (a legacy "Thistlemar" folder there is renamed into place, or
/// used as it is when the rename fails), and creates it with its parents.
/// Errors: "no OS config folder", "cannot create {}: {}".
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_config_dir(
    const std::optional<std::filesystem::path>& override_dir);

/// The user settings of "companion.json", fields in the file's key order.
struct Config {
    std::optional<std::string> url;
    std::optional<std::string> wow_dir;
    std::vector<std::string> flavor_dirs;
    bool paused = false;
    bool combat_enabled = false;
    std::uint64_t combat_idle_secs = 0;
    bool raw_logs_enabled = false;

    /// Reads "companion.json" of the settings folder; a missing file gives the default record,
    /// and so does one that is unreadable, larger than 1 MiB or invalid, which is named in
    /// `broken`. Never fails.
    [[nodiscard]] static LoadedSettings<Config> read(const std::filesystem::path& config_dir);
    /// `read` without the problem.
    [[nodiscard]] static Config load(const std::filesystem::path& config_dir);
    /// Writes the whole record through "companion.tmp" and a rename; a broken file in its
    /// place is first moved to "companion.json.broken".
    /// Errors: "write {}: {}", "rename {}: {}", or the writer's error for a non-UTF-8 text.
    [[nodiscard]] static std::expected<void, std::string> save(const std::filesystem::path& config_dir,
                                                               const Config& config);

    friend bool operator==(const Config&, const Config&) = default;
};

/// Reads the text of "companion.json" by its strict rules; the error says which broke, where.
[[nodiscard]] std::expected<Config, std::string> read_config_text(std::string_view text);
/// The same without the reason.
[[nodiscard]] std::optional<Config> parse_config(std::string_view text);

/// The pretty text of "companion.json". Fails only for a text that is not valid UTF-8.
[[nodiscard]] std::expected<std::string, std::string> config_to_json(const Config& config);

/// The engine's idle time for `combat_idle_secs`: 0 gives 7 s, anything else at most 120 s.
[[nodiscard]] std::chrono::seconds combat_idle_time(std::uint64_t combat_idle_secs);

}  // namespace brimvale::companion
