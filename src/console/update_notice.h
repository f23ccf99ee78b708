#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/thread.h"
#include "companion/channel.h"

namespace brimvale::companion {
struct AppContext;
class Output;
}  // namespace brimvale::companion

namespace brimvale::console {

using companion::AppContext;
using companion::Output;
using companion::Receiver;
using companion::Signal;

/// A release newer than the running program, as the notice reports it.
struct NewerVersion {
    std::string version;
    /// The origin followed by "/download".
    std::string download_url;
    friend bool operator==(const NewerVersion&, const NewerVersion&) = default;
};

/// The notice's cache file in the settings folder.
inline constexpr std::string_view k_update_check_file = "update-check.json";
/// How long an answer of the service is used before it is asked again.
inline constexpr std::uint64_t k_update_check_max_age_secs = 86399;
/// How long the entry waits for the notice once its command is done.
inline constexpr std::chrono::milliseconds k_notice_wait{1500};

/// "update-check.json": the service's last answer for one origin.
struct UpdateCheckCache {
    std::string origin;
    std::uint64_t checked_at = 0;
    std::optional<std::string> latest;
    friend bool operator==(const UpdateCheckCache&, const UpdateCheckCache&) = default;
};

/// The cache file; none when it is missing, unreadable or not such a record.
[[nodiscard]] std::optional<UpdateCheckCache> read_update_check_cache(const std::filesystem::path& path);
/// The compact JSON text, keys "origin", "checked_at", "latest" in that order.
[[nodiscard]] std::string update_check_cache_json(const UpdateCheckCache& cache);

/// A loose reading of a version text as (major, minor, patch): at most 32 bytes, blanks
/// trimmed, any leading "v" dropped, everything from the first "-" or "+" ignored, one to
/// three dot-separated runs of digits (missing parts are 0). None otherwise.
[[nodiscard]] std::optional<std::array<std::uint64_t, 3>> version_parts(std::string_view text);

/// "Update available: v{} (you have v{}). Download it at {}".
[[nodiscard]] std::string format_update_notice(const NewerVersion& newer);

/// GETs origin + "/downloads/latest.json" (5 s to connect, 10 s in all, no redirects) and
/// gives its "version" when that is readable by `version_parts`; none for an error status or
/// any other body. The error is the transport's text.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> fetch_latest_version(std::string_view origin);

/// The newer release by the cache when it is fresh (same origin, at most a day old, not from
/// the future), else by asking the service and caching its answer (a failure caches none).
[[nodiscard]] std::optional<NewerVersion> cached_latest_version(const std::filesystem::path& cache_path,
                                                                std::string_view origin,
                                                                std::string_view running_version, std::uint64_t now);

/// The running check: its one message is the newer release, or none. The thread ends right
/// after sending it.
struct UpdateCheck {
    Receiver<std::optional<NewerVersion>> result;
    base::Thread thread;
};

/// Starts the check thread.
[[nodiscard]] UpdateCheck spawn_update_check(const AppContext& context);

/// The running notice: its completion signal, the thread, and the gate that stops a late
/// notice from printing once the entry has stopped waiting.
struct UpdateNotice {
    struct Gate;
    Receiver<Signal> done;
    std::shared_ptr<Gate> gate;
    base::Thread thread;
};

/// Starts the check and the notice thread, which prints the notice on `output`'s error side.
/// `output` must outlive `finish_update_notice`.
[[nodiscard]] UpdateNotice start_update_notice(const AppContext& context, Output& output);

/// Waits at most 1.5 s for the notice; after that it is abandoned (its threads detached) and
/// prints nothing. A finished notice's threads are joined, so that nothing of theirs is left
/// running at exit.
void finish_update_notice(UpdateNotice notice, std::chrono::milliseconds wait = k_notice_wait);

}  // namespace brimvale::console
