#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/clock.h"

namespace brimvale::platform {
class Environment;
}

namespace brimvale::json {
template <typename R>
struct RecordTable;
}

namespace brimvale::update {

class ChildProcess;
class UpdateLog;

/// "pending.json": the hand-over record the old version writes just before it starts the new one.
struct Pending {
    std::string version;
    std::string from;
    /// Unix seconds when it was written.
    std::uint64_t at = 0;

    static const json::RecordTable<Pending>& json_record();
};

/// Result of one start-up check.
struct StartupReport {
    /// Leftover executables deleted, in ascending path order.
    std::vector<std::filesystem::path> deleted;
    /// This start confirmed a just-installed version.
    bool confirmed = false;
};

/// A hand-over record younger than this is left alone by other versions' starts.
inline constexpr std::uint64_t k_stale_marker_secs = 300;

/// LOCALAPPDATA/Brimvale/updates when that variable is set (whatever its value), else
/// settings folder/updates. Nothing is created.
[[nodiscard]] std::filesystem::path updates_dir(const std::filesystem::path& settings_dir,
                                                const platform::Environment& environment);
[[nodiscard]] std::filesystem::path updates_dir(const std::filesystem::path& settings_dir);

/// Deletes "confirmed.json", then writes "pending.json" (compact JSON) over any earlier one.
[[nodiscard]] std::expected<void, std::string> write_pending(const std::filesystem::path& updates,
                                                             const Pending& pending);

/// The hand-over record; none when it is missing or unreadable.
[[nodiscard]] std::optional<Pending> read_pending(const std::filesystem::path& updates);

/// True when "confirmed.json" names `version`. Versions compare by precedence, so that a
/// release called "v0.5.0" or "0.5.0+b1" is confirmed by a program that calls itself "0.5.0".
[[nodiscard]] bool is_confirmed(const std::filesystem::path& updates, std::string_view version);

/// In the new process: when "pending.json" names the running version, writes that version to
/// "confirmed.json". True when this start confirmed an update.
bool confirm_start(const std::filesystem::path& updates, std::string_view running_version);

/// In the old process: polls "confirmed.json" every 100 ms until it names `version`. A child
/// that exits first, or one still unconfirmed after `timeout` (then terminated), is an error.
[[nodiscard]] std::expected<void, std::string> wait_for_confirmation(const std::filesystem::path& updates,
                                                                     std::string_view version, ChildProcess& child,
                                                                     std::chrono::milliseconds timeout);

/// Deletes both markers; failures are ignored.
void clear_markers(const std::filesystem::path& updates);

/// Run at every start: confirms a just-installed version (an unconfirmed hand-over to it at any
/// age, a confirmed one while fresh), leaves a fresh hand-over to another version alone, clears
/// a stale one that is finished or names another version, and deletes leftover executables.
/// Never fails; it only logs.
StartupReport startup_check(const std::filesystem::path& updates, const std::filesystem::path& install_dir,
                            std::string_view running_version, const UpdateLog& log, const UnixClock& clock = unix_now);

}  // namespace brimvale::update
