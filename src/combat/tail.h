#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brimvale::combat {

/// A file access of the log follower that failed, with the file and the system's error.
struct TailError {
    std::filesystem::path path;
    std::error_code code;
    /// "{path}: {system message}".
    [[nodiscard]] std::string message() const;
};

/// Follows a text file that another program keeps appending to. Each poll returns the complete
/// lines added since the last one; an unfinished last line waits for its line feed. No file
/// handle is kept between polls. The lines are views into the follower's own buffers, which are
/// reused from poll to poll: once they are as large as a poll needs, a poll allocates nothing.
class LogTailer {
public:
    /// Most bytes read by one poll.
    static constexpr std::size_t k_max_read = 8 * 1024 * 1024;
    /// Longest unfinished line kept; a longer one is dropped up to its line feed.
    static constexpr std::size_t k_max_pending = 8 * 1024 * 1024;

    /// Follows `path` from its current end: only lines appended later are returned. Fails when
    /// the file's metadata cannot be read.
    [[nodiscard]] static std::expected<LogTailer, TailError> open(std::filesystem::path path);
    /// Follows `path` from byte 0; touches no file.
    [[nodiscard]] static LogTailer from_start(std::filesystem::path path);

    /// The complete new lines (at most k_max_read bytes read), in file order, without their
    /// line feed and trailing carriage returns, invalid UTF-8 replaced by U+FFFD; empty lines
    /// are left out. A file shorter than the position read so far, or another file now under
    /// the path (a log replaced by a new one of any length), is read again from its start.
    /// On failure nothing changes and the error is returned. The lines stay valid until the
    /// next poll, while the follower is neither moved nor destroyed.
    [[nodiscard]] std::expected<std::span<const std::string_view>, TailError> poll();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    /// The file position read up to.
    [[nodiscard]] std::uint64_t offset() const { return m_offset; }
    /// Bytes of the unfinished line held back.
    [[nodiscard]] std::size_t pending_size() const { return m_pending.size() - m_handed_out; }

    /// Which file a path names: the device and the file's number on it.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

private:
    LogTailer(std::filesystem::path path, std::uint64_t offset, std::optional<FileIdentity> identity)
        : m_path(std::move(path)), m_offset(offset), m_identity(identity) {}
    void restart();
    void drop_handed_out();
    [[nodiscard]] std::expected<std::size_t, TailError> read_more(std::uint64_t length);
    void take_lines(std::size_t new_from);
    void add_line(std::string_view line, bool checked);

    std::filesystem::path m_path;
    // The bytes read and not yet dropped: the lines of the last poll, then the unfinished line.
    std::string m_pending;
    // Bytes at the front of m_pending that the last poll's lines view into.
    std::size_t m_handed_out = 0;
    std::vector<std::string_view> m_lines;
    // Lines whose invalid UTF-8 was replaced; a deque, so that each keeps its place.
    std::deque<std::string> m_repaired;
    std::uint64_t m_offset = 0;
    // The file read so far; none before the first successful look at it.
    std::optional<FileIdentity> m_identity;
    // Set after an overlong unfinished line was dropped: bytes are skipped up to the next line feed.
    bool m_skipping_line = false;
};

}  // namespace brimvale::combat
