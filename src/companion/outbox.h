#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/records.h"

namespace brimvale::companion {

/// The outbox keeps at most this many upload copies.
inline constexpr std::size_t k_outbox_keep = 50;

/// The settings folder joined with "outbox".
[[nodiscard]] std::filesystem::path outbox_dir(const std::filesystem::path& config_dir);

/// Every character that is not an ASCII letter, digit or "-" becomes one "_" (one per
/// character, also for a multi-byte one).
[[nodiscard]] std::string clean_file_label(std::string_view label);

/// "{ms}-{kind}-{clean label}.json", the name of an upload copy written at `now`.
[[nodiscard]] std::string outbox_copy_name(std::string_view kind, std::string_view label,
                                           std::chrono::system_clock::time_point now);

/// Writes `content` as "{ms}-{kind}-{clean label}.json" into `folder` (created with its
/// parents), then deletes the oldest ".json" names beyond the newest 50. Returns the path
/// written or the system's error text; nothing is pruned when the write fails.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_outbox_copy(
    const std::filesystem::path& folder, std::string_view kind, std::string_view label, std::string_view content,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

/// What became of the upload of one outbox copy.
enum class UploadResult { Stored, Unchanged, Failed };

/// One line of "outcomes.tsv" in the outbox: the copy's file name (empty when no copy could be
/// written), the result and, for a failure, what failed and why.
struct UploadOutcomeRecord {
    std::string copy = {};
    UploadResult result = UploadResult::Stored;
    std::string message = {};
    friend bool operator==(const UploadOutcomeRecord&, const UploadOutcomeRecord&) = default;
};

/// The outcomes file keeps this many of the newest lines.
inline constexpr std::size_t k_outcomes_keep = 2 * k_outbox_keep;

/// "outcomes.tsv" in the outbox folder.
[[nodiscard]] std::filesystem::path outcomes_path(const std::filesystem::path& folder);

/// Adds an outcome after the newest kept ones, through a temporary file and a rename; the
/// system's error text on failure.
[[nodiscard]] std::expected<void, std::string> record_upload_outcome(const std::filesystem::path& folder,
                                                                     const UploadOutcomeRecord& outcome);

/// The outcomes, oldest first; lines that do not fit are skipped, a missing file gives none.
[[nodiscard]] std::vector<UploadOutcomeRecord> parse_upload_outcomes(std::string_view text);
[[nodiscard]] std::vector<UploadOutcomeRecord> read_upload_outcomes(const std::filesystem::path& folder);

/// The last accepted snapshot text of one character: "last/{clean key}.json".
[[nodiscard]] std::filesystem::path last_copy_path(const std::filesystem::path& folder, std::string_view snapshot_key);

/// Writes the last copy, creating the "last" folder; the system's error text on failure.
[[nodiscard]] std::expected<void, std::string> write_last_copy(const std::filesystem::path& folder,
                                                               std::string_view snapshot_key,
                                                               std::string_view content);

/// The text of the last copy, when it can be read.
[[nodiscard]] std::optional<std::string> read_last_copy_text(const std::filesystem::path& folder,
                                                             std::string_view snapshot_key);

/// The last accepted snapshot of a character: none when the copy is missing, unreadable, not
/// a snapshot, or the snapshot of another character whose key cleans to the same file name.
[[nodiscard]] std::optional<snapshot::Snapshot> read_last_copy(const std::filesystem::path& folder,
                                                               std::string_view snapshot_key);

}  // namespace brimvale::companion
