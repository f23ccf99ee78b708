#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/outbox.h"
#include "json/value.h"

namespace brimvale::desktop {

/// One row of "Last uploads".
struct UploadEntry {
    std::string title = {};
    std::string detail = {};
    /// "state" or "pull".
    std::string kind = {};
    /// Milliseconds since 1970, from the file name.
    std::int64_t time_ms = 0;
    friend bool operator==(const UploadEntry&, const UploadEntry&) = default;
};

/// The row of one outbox copy; none when the file cannot be read, is not JSON, or its name or
/// kind does not fit ("{ms}-state-..." and "{ms}-encounter-..." do).
[[nodiscard]] std::optional<UploadEntry> read_upload_entry(const std::filesystem::path& folder, std::string_view name);

/// The rows of the newest copies whose upload the service stored or had unchanged (by the
/// outbox's outcomes file), first, at most `max`; empty when the folder cannot be listed.
[[nodiscard]] std::vector<UploadEntry> recent_uploads(const std::filesystem::path& folder, std::size_t max);

/// "upload failed: {}" with the newest outcome's message when that outcome is a failure.
[[nodiscard]] std::optional<std::string> upload_problem(const std::vector<companion::UploadOutcomeRecord>& outcomes);

/// Whether the newest outcome is a failure that got no answer ("{what}: network error: ..."),
/// which the server problem says too while it shows.
[[nodiscard]] bool upload_unanswered(const std::vector<companion::UploadOutcomeRecord>& outcomes);

/// `recent_uploads` for a worker that asks every second: outbox copies never change once
/// written, so each name is read once and its row (or that it has none) kept; the outcomes file
/// is read again only when its size or modification time changed, and the folder listed again
/// only when its own modification time changed, or when that time was within 2 s of `now` at
/// the last listing (a change in the same tick of the file system's clock shows no new time).
class RecentUploads {
public:
    [[nodiscard]] std::vector<UploadEntry> list(const std::filesystem::path& folder, std::size_t max,
                                                std::chrono::system_clock::time_point now);
    /// `upload_problem` of the outcomes the last `list` read.
    [[nodiscard]] const std::optional<std::string>& problem() const { return m_problem; }
    /// `upload_unanswered` of the same outcomes.
    [[nodiscard]] bool problem_unanswered() const { return m_problem_unanswered; }

private:
    /// Whether the outcomes changed since the last call.
    bool read_outcomes(const std::filesystem::path& folder);

    /// By file name; none for a copy that gives no row.
    std::map<std::string, std::optional<UploadEntry>, std::less<>> m_rows;
    /// The copies whose newest outcome is stored or unchanged.
    std::set<std::string, std::less<>> m_accepted;
    std::optional<std::string> m_problem;
    bool m_problem_unanswered = false;
    std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> m_outcomes_seen;
    /// The folder's modification time at the last listing, when it was old enough to trust.
    std::optional<std::filesystem::file_time_type> m_folder_seen;
    std::size_t m_listed_max = 0;
    std::vector<UploadEntry> m_listed;
};

/// "{}:{:02}" of minutes and seconds, rounded to whole seconds (negative as 0).
[[nodiscard]] std::string format_pull_duration(double seconds);

/// "just now", "{} min ago", "{} h ago" or "{} d ago".
[[nodiscard]] std::string relative_time(std::int64_t then_ms, std::int64_t now_ms);

/// The key's string when `value` is an object holding one there, else empty.
[[nodiscard]] std::string json_string_field(const json::Value& value, std::string_view key);

}  // namespace brimvale::desktop
