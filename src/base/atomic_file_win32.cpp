#include "base/atomic_file.h"

#include "base/win32_error.h"

#include <algorithm>
#include <system_error>

#include <windows.h>

namespace brimvale::base {
namespace {

// Creates the temporary file exclusively; a name already taken (a stale file of a failed save)
// is removed once, as a name: a link there is deleted, never followed.
std::expected<HANDLE, std::error_code> create_temp(const std::filesystem::path& temp) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HANDLE handle =
            CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (GetLastError() != ERROR_FILE_EXISTS || attempt > 0) break;
        if (!DeleteFileW(temp.c_str())) break;
    }
    return std::unexpected(last_win32_error());
}

std::expected<void, std::error_code> write_flush_close(HANDLE handle, std::string_view data) {
    std::expected<void, std::error_code> result;
    while (!data.empty() && result) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 0x4000'0000));
        if (!WriteFile(handle, data.data(), chunk, &written, nullptr)) result = std::unexpected(last_win32_error());
        data.remove_prefix(written);
    }
    if (result && !FlushFileBuffers(handle)) result = std::unexpected(last_win32_error());
    if (!CloseHandle(handle) && result) result = std::unexpected(last_win32_error());
    return result;
}

}  // namespace

// Files under the user's profile are the user's own by the folder's permissions; `access`
// changes nothing here.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target, std::string_view data,
                                                 const std::filesystem::path& temp, FileAccess) {
    const auto handle = create_temp(temp);
    if (!handle) return std::unexpected(FileError{FileError::Step::Create, temp, handle.error().message()});
    std::error_code ignored;
    if (auto done = write_flush_close(*handle, data); !done) {
        std::filesystem::remove(temp, ignored);
        return std::unexpected(FileError{FileError::Step::Write, temp, done.error().message()});
    }
    // MoveFileEx with replace: readers see the old file or the new one.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::error_code error = last_win32_error();
        std::filesystem::remove(temp, ignored);
        return std::unexpected(FileError{FileError::Step::Rename, target, error.message()});
    }
    return {};
}

}  // namespace brimvale::base
