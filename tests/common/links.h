#pragma once

// Links for tests. Under Wine a link is made on the Linux side, since Wine's CreateSymbolicLinkW
// makes nothing; Wine then shows a link to a folder as a reparse point and a link to a file as
// the file itself.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace brimvale::test {

#ifdef _WIN32

inline bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

namespace detail {

// Through void (*)(), which any function pointer may be cast to without a warning.
template <typename Function>
Function wine_export(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

inline std::string unix_path(const std::filesystem::path& path) {
    const auto to_unix = wine_export<char* (*)(const WCHAR*)>("wine_get_unix_file_name");
    char* name = to_unix != nullptr ? to_unix(std::filesystem::absolute(path).c_str()) : nullptr;
    if (name == nullptr) return {};
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Runs a shell command on the Linux side and waits for it. Wine hands out no handle to a Linux
// process, so the command leaves its exit status in a file that appears when it is done.
inline bool run_on_linux(const std::string& command) {
    const auto to_dos = wine_export<WCHAR* (*)(const char*)>("wine_get_dos_file_name");
    WCHAR* shell = to_dos != nullptr ? to_dos("/bin/sh") : nullptr;
    if (shell == nullptr) return false;
    static int count = 0;
    const auto done = std::filesystem::temp_directory_path() /
                      ("brimvale-linux-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++));
    const std::string status = unix_path(done);
    const std::string script = command + "; echo $? > '" + status + ".tmp'; mv '" + status + ".tmp' '" + status + "'";
    std::wstring line = L"\"" + std::wstring(shell) + L"\" -c \"" + std::filesystem::path(script).wstring() + L"\"";
    HeapFree(GetProcessHeap(), 0, shell);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        return false;
    }
    if (started.hProcess != nullptr) CloseHandle(started.hProcess);
    if (started.hThread != nullptr) CloseHandle(started.hThread);
    for (int i = 0; i < 1000 && !std::filesystem::exists(done); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string code;
    std::getline(std::ifstream(done), code);
    std::error_code ignored;
    std::filesystem::remove(done, ignored);
    return code == "0";
}

}  // namespace detail

#else

inline bool under_wine() { return false; }

#endif

/// Links made for one test, removed again as links before the test's folder goes: on Windows
/// std::filesystem::remove_all deletes through a link (and under Wine then never ends).
class LinkMaker {
public:
    LinkMaker() = default;
    LinkMaker(const LinkMaker&) = delete;
    LinkMaker& operator=(const LinkMaker&) = delete;
    ~LinkMaker() {
        for (const auto& link : m_links) remove(link);
    }

    /// Makes `link` a symbolic link to the folder `target`.
    bool folder(const std::filesystem::path& target, const std::filesystem::path& link) {
        return made(link, make(target, link, true));
    }
    /// Makes `link` a symbolic link to the file `target`.
    bool file(const std::filesystem::path& target, const std::filesystem::path& link) {
        return made(link, make(target, link, false));
    }
    /// Makes `link` a junction to the folder `target`; false where the system cannot (Wine 8 has
    /// no FSCTL_SET_REPARSE_POINT, Linux no junctions).
    bool junction(const std::filesystem::path& target, const std::filesystem::path& link) {
        return made(link, make_junction(target, link));
    }

private:
    bool made(const std::filesystem::path& link, bool ok) {
        if (ok) m_links.push_back(link);
        return ok;
    }

#ifdef _WIN32
    static bool make(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
        if (under_wine()) {
            return detail::run_on_linux("ln -s '" + detail::unix_path(target) + "' '" + detail::unix_path(link) + "'");
        }
        const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
    }

    static bool make_junction(const std::filesystem::path& target, const std::filesystem::path& link) {
        if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
        const std::wstring print = std::filesystem::absolute(target).wstring();
        const std::wstring substitute = L"\\??\\" + print;
        struct {
            DWORD tag;
            WORD data_length;
            WORD reserved;
            WORD substitute_offset, substitute_length, print_offset, print_length;
            WCHAR names[2048];
        } point{};
        point.tag = IO_REPARSE_TAG_MOUNT_POINT;
        point.substitute_length = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
        point.print_offset = static_cast<WORD>(point.substitute_length + sizeof(WCHAR));
        point.print_length = static_cast<WORD>(print.size() * sizeof(WCHAR));
        std::memcpy(point.names, substitute.c_str(), point.substitute_length);
        std::memcpy(reinterpret_cast<char*>(point.names) + point.print_offset, print.c_str(), point.print_length);
        point.data_length =
            static_cast<WORD>(4 * sizeof(WORD) + point.print_offset + point.print_length + sizeof(WCHAR));
        const HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        DWORD returned = 0;
        const bool made = handle != INVALID_HANDLE_VALUE &&
                          DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &point, 8 + point.data_length, nullptr, 0,
                                          &returned, nullptr);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (!made) RemoveDirectoryW(link.c_str());
        return made;
    }

    static void remove(const std::filesystem::path& link) {
        if (under_wine()) {
            detail::run_on_linux("rm -f '" + detail::unix_path(link) + "'");
            return;
        }
        const DWORD attributes = GetFileAttributesW(link.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveDirectoryW(link.c_str());
        } else {
            DeleteFileW(link.c_str());
        }
    }
#else
    static bool make(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
        std::error_code ec;
        if (folder) {
            std::filesystem::create_directory_symlink(target, link, ec);
        } else {
            std::filesystem::create_symlink(target, link, ec);
        }
        return !ec;
    }
    static bool make_junction(const std::filesystem::path&, const std::filesystem::path&) { return false; }
    static void remove(const std::filesystem::path&) {}  // std::filesystem::remove_all follows no link here
#endif

    std::vector<std::filesystem::path> m_links;
};

/// The error of removing a link that the system opens as what it leads to (Wine does).
inline std::string unresolved_link_text() {
#ifdef _WIN32
    return std::system_category().message(ERROR_CANT_RESOLVE_FILENAME);
#else
    return {};  // Linux removes any link as a name
#endif
}

}  // namespace brimvale::test
