#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimvale::base {

/// Which step of a file write failed, with the path it concerned and the system's message.
struct FileError {
    enum class Step { Create, Write, Rename };
    Step step;
    std::filesystem::path path;
    std::string message;
};

/// Who may read a written file: its owner alone (0600), or everyone (0644).
enum class FileAccess { OwnerOnly, Shared };

/// Writes `data` to `temp`, flushes it to disk and renames it over `target`, so that readers
/// see the old file or the new one, never half of one. The temporary file is created
/// exclusively: whatever holds its name (a stale file, a planted link) is removed and the
/// creation tried once more, so no write goes through a link. Creates no folders. On failure
/// the temporary file is removed and `target` is left as it was.
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target,
                                                               std::string_view data,
                                                               const std::filesystem::path& temp,
                                                               FileAccess access = FileAccess::OwnerOnly);

/// As above, through `target` with its extension replaced by "tmp".
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target,
                                                               std::string_view data,
                                                               FileAccess access = FileAccess::OwnerOnly);

/// Reads a whole file. No value when it cannot be opened or read, or is not a regular file.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

/// Why a size-limited read gave no text.
struct ReadError {
    enum class Kind { Missing, TooLarge, Failed };
    Kind kind;
    /// The system's message; for TooLarge "larger than {max} bytes".
    std::string message;
};

/// Reads a whole file of at most `max_bytes`; a longer one is refused without being read. What
/// is not a regular file once links are followed (a pipe, a device) is refused as Failed,
/// "not a regular file", without waiting for it. Files that the game, its launcher or the
/// player put in place are read through this, with a cap fit for each.
[[nodiscard]] std::expected<std::string, ReadError> read_file_limited(const std::filesystem::path& path,
                                                                      std::size_t max_bytes);

}  // namespace brimvale::base
