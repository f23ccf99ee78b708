#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::companion {

/// Most pulls that wait to be sent again; beyond them the oldest is dropped.
inline constexpr std::size_t k_retry_max_pulls = 50;
/// A pull not stored within this time after it ended is dropped.
inline constexpr std::chrono::hours k_retry_max_age{24};
/// The first wait after a failure; each failed retry doubles it, up to the longest wait.
inline constexpr std::chrono::seconds k_retry_first_wait{30};
inline constexpr std::chrono::seconds k_retry_longest_wait{30 * 60};

/// One pull whose upload failed for a reason that may pass: its body waits in a copy of its
/// own under "<outbox>/retry", so that a restart still finds it.
struct WaitingPull {
    std::filesystem::path copy;
    std::string pull_id;
    /// "pull {number} vs {encounter} {m}:{ss}", for the lines printed about it.
    std::string description;
    /// Unix milliseconds when its copy was written, from the copy's name.
    std::int64_t queued_at_ms = 0;
};

/// The pulls waiting to be sent again, oldest first, and when the next try is due. One
/// growing wait covers the whole queue: a failed try puts off every waiting pull, and any
/// upload the service takes makes them due at once.
class RetryQueue {
public:
    /// "<outbox>/retry".
    [[nodiscard]] static std::filesystem::path folder(const std::filesystem::path& outbox);

    /// Reads the waiting copies the first time it is called, oldest name first; they are due at
    /// once. Unreadable copies are still listed, for the try to report.
    void load(const std::filesystem::path& outbox);

    /// Writes a failed pull's body into the retry folder and queues it; the oldest pulls beyond
    /// 50 are taken off and returned, their copies deleted. The system's error text when the
    /// copy cannot be written (the pull then is not queued).
    [[nodiscard]] std::expected<std::vector<WaitingPull>, std::string> add(const std::filesystem::path& outbox,
                                                                           std::string_view file_name,
                                                                           std::string pull_id,
                                                                           std::string description,
                                                                           std::string_view body,
                                                                           std::int64_t now_ms);

    /// True when pulls wait, their next try has come and no rate limit holds.
    [[nodiscard]] bool due(std::chrono::steady_clock::time_point now) const;
    /// A try of a waiting pull failed for a passing reason: the queue waits the current wait,
    /// which then doubles up to the longest wait, and at least the server's `retry_after`
    /// (also cut to the longest wait). Gives the time until the next try.
    std::chrono::seconds back_off(std::chrono::steady_clock::time_point now, std::chrono::seconds retry_after);
    /// A new pull failed: a try already set for later stands (though a rate limit may put it
    /// off); with none the queue backs off. Gives the time until the next try.
    std::chrono::seconds hold(std::chrono::steady_clock::time_point now, std::chrono::seconds retry_after);
    /// The service took an upload: waiting pulls are due as soon as no rate limit holds, and
    /// the wait starts again from its first length.
    void service_reachable();

    [[nodiscard]] bool empty() const { return m_pulls.empty(); }
    [[nodiscard]] std::size_t size() const { return m_pulls.size(); }
    [[nodiscard]] const WaitingPull& front() const { return m_pulls.front(); }
    /// Removes the oldest pull and deletes its copy.
    void pop_front();

private:
    void note_rate_limit(std::chrono::steady_clock::time_point now, std::chrono::seconds retry_after);
    [[nodiscard]] std::chrono::seconds until_next_try(std::chrono::steady_clock::time_point now) const;

    std::deque<WaitingPull> m_pulls;
    std::optional<std::chrono::steady_clock::time_point> m_next_try;
    std::optional<std::chrono::steady_clock::time_point> m_rate_limited_until;
    std::chrono::seconds m_wait = k_retry_first_wait;
    bool m_loaded = false;
};

/// "30 s", "2 min", "1 min 30 s".
[[nodiscard]] std::string describe_wait(std::chrono::seconds wait);

}  // namespace brimvale::companion
