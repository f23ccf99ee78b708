/*
 * Implements file access over Win32 handles. File::open makes a File that holds its handle as an
 * integer, and the other File methods use that handle until close gives it up. file_facts and
 * rename_path need only paths; the former opens and closes a handle of its own. Failures come back
 * in std::expected, so the last Win32 error is read before another call can replace it.
 */
#include "base/file.h"

#include "base/win32_error.h"

#include <algorithm>

#include <windows.h>

#include <winternl.h>

namespace brimvale::base {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// ReadFile and WriteFile move at most 4 GiB at a time.
DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 0x4000'0000)); }

}  // namespace

std::expected<FileFacts, std::error_code> file_facts(const std::filesystem::path& path) {
    // Asking for attributes alone lets the open succeed beside a program that does not share the
    // file's data. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_win32_error());
    // The file's number without the volume's serial: asking for the volume goes to the mount
    // manager, under Wine a round trip to another process at every poll of a log.
    FILE_STANDARD_INFO standard{};
    LARGE_INTEGER number{};
    std::error_code error;
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        // Kept before CloseHandle, which may change the thread's last error.
        error = last_win32_error();
    } else {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtQueryInformationFile(handle, &io, &number, sizeof number, FileInternalInformation);
        // An Nt call returns its error instead of setting the last error. A negative status is a
        // failure and is mapped to a Win32 code to fit the system category.
        if (status < 0) error = {static_cast<int>(RtlNtStatusToDosError(status)), std::system_category()};
    }
    CloseHandle(handle);
    if (error) return std::unexpected(error);
    return FileFacts{static_cast<std::uint64_t>(standard.EndOfFile.QuadPart), 0,
                     static_cast<std::uint64_t>(number.QuadPart)};
}

std::expected<void, std::error_code> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a
    // copy.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return std::unexpected(last_win32_error());
    return {};
}

std::expected<File, std::error_code> File::open(const std::filesystem::path& path, Access access, FileAccess) {
    DWORD rights = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (access) {
    case Access::Read: break;
    case Access::Write:
        rights = GENERIC_WRITE;
        // Empties a file that already exists.
        disposition = CREATE_ALWAYS;
        break;
    case Access::Append:
        // Append access without the right to write data makes the system put each write at the
        // current end of the file, even when other handles write to it too.
        rights = FILE_APPEND_DATA | SYNCHRONIZE;
        disposition = OPEN_ALWAYS;
        break;
    }
    const HANDLE handle = CreateFileW(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_win32_error());
    // A folder is refused by the open itself; a pipe or a device, whose reads and writes could
    // wait or never end, here.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        // No File owns the handle yet, so it is closed by hand.
        CloseHandle(handle);
        return std::unexpected(not_regular_file_error());
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

// One call reads at most 1 GiB and may give less than asked; 0 for a non-zero size means the end
// of the file.
std::expected<std::size_t, std::error_code> File::read(char* data, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(handle_of(m_handle), data, chunk(size), &got, nullptr)) return std::unexpected(last_win32_error());
    return got;
}

std::expected<std::size_t, std::error_code> File::read_at(char* data, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    // The offset is split in halves: 0x1'0000'0005 gives Offset 5 and OffsetHigh 1. The handle is
    // synchronous, so this read also moves the position that read() continues from.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_of(m_handle), data, chunk(size), &got, &at)) {
        // With an OVERLAPPED, a read starting at or past the end fails with this code; it becomes
        // 0 to match read().
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return std::unexpected(last_win32_error());
    }
    return got;
}

std::expected<void, std::error_code> File::write_all(std::string_view data) {
    // 3 GiB go out in three rounds of at most 1 GiB. After a failure the rounds already written
    // stay in the file.
    while (!data.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle_of(m_handle), data.data(), chunk(data.size()), &written, nullptr)) {
            return std::unexpected(last_win32_error());
        }
        data.remove_prefix(written);
    }
    return {};
}

std::expected<void, std::error_code> File::flush_to_disk() {
    if (!FlushFileBuffers(handle_of(m_handle))) return std::unexpected(last_win32_error());
    return {};
}

std::expected<std::uint64_t, std::error_code> File::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(m_handle), &size)) return std::unexpected(last_win32_error());
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, std::error_code> File::close() {
    if (m_handle == k_closed) return {};
    // The member is marked closed before the result is known, so a failed close is not tried again
    // on a handle value the system may have reused.
    if (!CloseHandle(handle_of(std::exchange(m_handle, k_closed)))) return std::unexpected(last_win32_error());
    return {};
}

}  // namespace brimvale::base
