#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"

namespace brimvale::base {

/// What the system says of a file found by its name: its length, and the device and file
/// number that tell it from another file moved into its place. On Windows the device is 0:
/// a file moved into another's place lies on the same volume.
struct FileFacts {
    std::uint64_t length = 0;
    std::uint64_t device = 0;
    std::uint64_t number = 0;
};

/// The facts of the file that `path` names (links followed). On Linux a stat, which opens
/// nothing.
[[nodiscard]] std::expected<FileFacts, std::error_code> file_facts(const std::filesystem::path& path);

/// Renames a file or folder; a file at `to` is replaced. Errors are the system's (on Windows
/// its own codes, so that their texts are Windows' own).
[[nodiscard]] std::expected<void, std::error_code> rename_path(const std::filesystem::path& from,
                                                               const std::filesystem::path& to);

/// The error of opening what is not a regular file (a pipe, a device, or for writing a link
/// that leads nowhere), whose reads or writes could wait for ever or never end: "not a regular
/// file".
[[nodiscard]] std::error_code not_regular_file_error();

/// One open file of the system, closed when the object goes. Files are opened so that other
/// programs may go on reading, writing, renaming and deleting them (the game keeps its logs
/// open), and are not inherited by child processes. Errors are the system's, but for
/// `not_regular_file_error`.
class File {
public:
    enum class Access {
        /// Reading a regular file, links followed. A folder is refused with the system's error,
        /// anything else with `not_regular_file_error`, without waiting for a pipe's writer.
        Read,
        /// Writing from the start; the file is created or emptied.
        Write,
        /// Writing at the end, also when others write too; the file is created when missing.
        Append,
    };

    /// Both writing modes open only a regular file, or create one: a link to a regular file is
    /// followed, anything else at the name or behind a link (a pipe, a device, on Linux a link
    /// that leads nowhere) is refused with `not_regular_file_error`, without waiting for a
    /// pipe's reader and without being emptied or written.
    /// `created`: who may read a file that the call creates (on Windows the folder decides).
    [[nodiscard]] static std::expected<File, std::error_code> open(const std::filesystem::path& path, Access access,
                                                                   FileAccess created = FileAccess::Shared);

    File(File&& other) noexcept : m_handle(std::exchange(other.m_handle, k_closed)) {}
    File& operator=(File&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { static_cast<void>(close()); }

    /// Up to `size` bytes from the current position; 0 at the end of the file.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read(char* data, std::size_t size);
    /// Up to `size` bytes from `offset`; 0 at or past the end. The current position afterwards
    /// is unspecified.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read_at(char* data, std::size_t size,
                                                                      std::uint64_t offset);
    /// All of `data`, resuming after short writes.
    [[nodiscard]] std::expected<void, std::error_code> write_all(std::string_view data);
    /// Flushes the file's data to the disk itself, not only out of the program.
    [[nodiscard]] std::expected<void, std::error_code> flush_to_disk();
    [[nodiscard]] std::expected<std::uint64_t, std::error_code> size() const;
    /// Closes the file now, with the error of the close itself; closing twice does nothing.
    [[nodiscard]] std::expected<void, std::error_code> close();

private:
    static constexpr std::intptr_t k_closed = -1;
    explicit File(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = k_closed;  // a descriptor, or a Windows HANDLE
};

}  // namespace brimvale::base
