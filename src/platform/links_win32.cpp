#include "platform/links.h"

#include "base/win32_error.h"

#include <windows.h>

namespace brimvale::platform {
namespace {

// The reparse tag of the entry at `path`; 0 where it cannot be read.
DWORD read_reparse_tag(const std::filesystem::path& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    return found.dwReserved0;
}

bool shows_reparse_point(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A handle on the name itself, not on what a link leads to.
HANDLE open_name(const std::filesystem::path& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::expected<void, std::error_code> delete_on_close(HANDLE handle, PathKind kind) {
    if (kind == PathKind::Link && !shows_reparse_point(handle)) {
        return std::unexpected(std::error_code(ERROR_CANT_RESOLVE_FILENAME, std::system_category()));
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
        return std::unexpected(base::last_win32_error());
    }
    return {};
}

// Whether the folder's listing holds `path` although its attributes cannot be read. Wine does not
// list a link that leads nowhere, but its lookup of that one name ends with "no more files"
// where a name that is not there ends with "not found".
bool listed_without_attributes(const std::filesystem::path& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return true;
}

}  // namespace

// A name that is there but whose attributes cannot be read counts as a link, so that nothing
// goes through it or takes its place unseen.
PathKind path_kind(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return listed_without_attributes(path) ? PathKind::Link : PathKind::None;
    }
    return path_kind_of(attributes, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? read_reparse_tag(path) : 0);
}

// Wine shows a Unix symbolic link to a folder as a reparse point without a tag; a tag that
// cannot be read counts as a link, so that nothing goes through it.
PathKind path_kind_of(std::uint32_t attributes, std::uint32_t reparse_tag) {
    const bool surrogate = reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && surrogate) return PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
}

bool is_unremovable_link(const std::filesystem::path& path) {
    if (path_kind(path) != PathKind::Link) return false;
    const HANDLE handle = open_name(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return true;
    const bool shown = shows_reparse_point(handle);
    CloseHandle(handle);
    return !shown;
}

// As DeleteFileW and RemoveDirectoryW do, through a handle on the name itself; for a link that
// handle must show the reparse point before the name is given up.
std::expected<void, std::error_code> remove_name(const std::filesystem::path& path) {
    const PathKind kind = path_kind(path);
    if (kind == PathKind::None) return std::unexpected(base::last_win32_error());
    const HANDLE handle = open_name(path, DELETE | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(base::last_win32_error());
    auto removed = delete_on_close(handle, kind);
    CloseHandle(handle);
    return removed;
}

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
    // No access asked for: the name needs none, and no other program's sharing stands in the way.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    constexpr DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), flags);
    if (length >= name.size()) {  // too short: the length asked for counts the terminating null
        name.resize(length);
        length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), flags);
    }
    CloseHandle(handle);
    if (length == 0 || length >= name.size()) return std::nullopt;
    name.resize(length);
    return std::filesystem::path(name);
}

}  // namespace brimvale::platform
