#pragma once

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

/// Writes `data` to `temp`, flushes it to disk and renames it over `target`, so that readers
/// see the old file or the new one, never half of one. Creates no folders. On failure the
/// temporary file is removed and `target` is left as it was.
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target,
                                                               std::string_view data,
                                                               const std::filesystem::path& temp);

/// As above, through `target` with its extension replaced by "tmp".
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target,
                                                               std::string_view data);

/// Reads a whole file. No value when it cannot be opened or read.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace brimvale::base
