#pragma once

#include "client/api_client.h"
#include "companion/output.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::companion {

enum class KeepAll { No, Yes };

/// The recent raw combat-log lines, kept for sharing the next pull's log. Outside a pull it
/// holds the last 200 lines; while keep-all is asked for every line stays; in every case the
/// lines' bytes (each counted with one more for its line feed) stay within 64 MiB, the oldest
/// going first.
class RawLineBuffer {
public:
    static constexpr std::size_t k_max_lines = 200;
    static constexpr std::size_t k_max_total = 64 * 1024 * 1024;

    void push(std::string line, KeepAll keep_all);
    /// Every held line, oldest first; the buffer is empty afterwards.
    [[nodiscard]] std::vector<std::string> drain();

    [[nodiscard]] std::size_t size() const { return m_lines.size(); }
    [[nodiscard]] bool empty() const { return m_lines.empty(); }
    /// Bytes of the held lines plus one per line.
    [[nodiscard]] std::size_t total() const { return m_total; }

private:
    void pop_front();

    std::deque<std::string> m_lines;
    std::size_t m_total = 0;
};

/// The raw lines of one finished pull, waiting until its report was stored.
struct PendingRawLog {
    std::string pull_id;
    std::vector<std::string> lines;
};

/// Most pending raw logs kept; older ones are dropped.
inline constexpr std::size_t k_max_pending_raw_logs = 4;

/// Hands everything buffered to the pull `pull_id` (the first pull that one summarizer call
/// closed) and drops the oldest pending log beyond four. Nothing happens while the buffer is
/// empty.
void stash_raw_log(RawLineBuffer& buffer, std::deque<PendingRawLog>& pending, std::string pull_id);

/// Removes and returns the lines pending for `pull_id`; none when there are none.
[[nodiscard]] std::optional<std::vector<std::string>> take_raw_log(std::deque<PendingRawLog>& pending,
                                                                   std::string_view pull_id);

/// One raw log as it is shared: gzip bytes and their SHA-256.
struct PackedRawLog {
    std::string gzip;
    /// 64 lowercase hexadecimal digits.
    std::string sha256;
};

/// Largest gzip that is shared (exactly 5 MiB is).
inline constexpr std::size_t k_max_raw_log_gzip = 5 * 1024 * 1024;

/// Each line followed by a line feed, as one gzip stream at level 6; the error is zlib's text.
[[nodiscard]] std::expected<PackedRawLog, std::string> pack_raw_log(std::span<const std::string> lines);

/// The outbox's small record of a shared log: {"gzipBytes","kind":"raw-combat-log","lines",
/// "pullId","sha256"}, compact.
[[nodiscard]] std::string raw_log_record_json(const PackedRawLog& packed, std::size_t line_count,
                                              std::string_view pull_id);

/// Where one tick's uploads go and report.
struct UploadTarget {
    const client::ApiClient& client;
    std::string_view token;
    const std::filesystem::path& outbox;
    Output& output;
    /// The wall-clock time of the tick, for the outbox copies' names.
    std::chrono::system_clock::time_point now;
};

/// Shares the pending raw log of a pull whose report was stored: packs it, refuses one over
/// 5 MiB of gzip, writes the small record to the outbox and uploads it through a storage
/// address. Every outcome is printed as a "[combat] " line headed by `description`; nothing is
/// retried. With `raw_capture` off the pending lines are only dropped.
void share_raw_log(std::deque<PendingRawLog>& pending, bool raw_capture, const UploadTarget& target,
                   std::string_view description, std::string_view pull_id);

}  // namespace brimvale::companion
