/*
 * Gives one running copy of a program per user and session a named mutex, and lets that holder
 * leave a port number for others to read. try_take makes or opens the mutex and tests it without
 * waiting; the InstanceLock it returns keeps the handle and the name under which publish_port
 * creates the shared memory. published_instance_port builds the same name in another process and
 * reads the number. Both sides go through mutex_name and port_name, so a change to either moves
 * both together.
 */
#include "platform/instance_lock.h"

#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <vector>

#include "base/utf16.h"
#include "base/win32_error.h"

namespace brimvale::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

/// The user's SID as text ("S-1-5-21-..."): a session may run programs of other users too.
std::expected<std::string, std::string> user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return std::unexpected(base::last_win32_error_text());
    }
    // The first call passes no buffer and only fills in size, which covers the structure and the
    // SID stored behind it. If size stays 0, the second call is skipped.
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const BOOL read = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    // Saved before CloseHandle, which may overwrite the thread's last error.
    const DWORD read_error = GetLastError();
    CloseHandle(token);
    if (!read) return std::unexpected(base::win32_error_text(read_error));
    wchar_t* text = nullptr;
    // The Sid pointer leads into buffer, so buffer has to live until the conversion is done.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return std::unexpected(base::last_win32_error_text());
    }
    std::string sid = base::utf16_to_utf8(text);
    LocalFree(text);
    return sid;
}

/// "Local\<name>-<SID>": the mutex; with "-port" after it, the port's shared memory.
std::expected<std::string, std::string> mutex_name(std::string_view name) {
    auto sid = user_sid();
    if (!sid) return std::unexpected(sid.error());
    return "Local\\" + std::string(name) + "-" + *sid;
}

// Mutexes and file mappings share one namespace, so the memory cannot carry the mutex's own name.
std::string port_name(const std::string& mutex) { return mutex + "-port"; }

/// The port in the shared memory: 0 until it is published.
using PortCell = std::atomic<std::uint32_t>;

}  // namespace

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::try_take(std::string_view name,
                                                                               const std::filesystem::path&) {
    const auto mutex = mutex_name(name);
    if (!mutex) return std::unexpected(mutex.error());
    // Not inherited by the programs this one starts.
    HANDLE handle = CreateMutexW(nullptr, FALSE, base::utf8_to_utf16(*mutex).c_str());
    if (handle == nullptr) return std::unexpected(base::last_win32_error_text());
    // CreateMutexW also succeeds on a mutex that exists, so ownership decides here, not creation.
    // A wait of 0 returns at once.
    const DWORD waited = WaitForSingleObject(handle, 0);
    // Abandoned: its holder ended without letting go, which makes it this process's.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        return std::optional<InstanceLock>(InstanceLock(reinterpret_cast<std::intptr_t>(handle), port_name(*mutex)));
    }
    const std::string error = waited == WAIT_TIMEOUT ? std::string() : base::last_win32_error_text();
    CloseHandle(handle);
    // An empty optional means that another holder has the mutex; an error means that the question
    // could not be answered.
    if (waited == WAIT_TIMEOUT) return std::optional<InstanceLock>();
    return std::unexpected(error);
}

std::expected<void, std::string> InstanceLock::publish_port(std::uint16_t port) {
    if (m_port == k_none) {
        // Backed by the paging file, so fresh memory reads as 0, "not published". Later calls keep
        // this handle and only store a new number.
        HANDLE memory = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(PortCell),
                                           base::utf8_to_utf16(m_port_name).c_str());
        if (memory == nullptr) return std::unexpected(base::last_win32_error_text());
        m_port = reinterpret_cast<std::intptr_t>(memory);
    }
    void* view = MapViewOfFile(as_handle(m_port), FILE_MAP_WRITE, 0, 0, sizeof(PortCell));
    if (view == nullptr) return std::unexpected(base::last_win32_error_text());
    // The memory outlives the view for as long as this object holds its handle.
    static_cast<PortCell*>(view)->store(port);
    UnmapViewOfFile(view);
    return {};
}

InstanceLock::~InstanceLock() {
    if (m_port != k_none) CloseHandle(as_handle(m_port));
    if (m_lock != k_none) {
        // A mutex belongs to the thread that waited for it, and ReleaseMutex fails on any other
        // thread.
        ReleaseMutex(as_handle(m_lock));
        CloseHandle(as_handle(m_lock));
    }
}

std::optional<std::uint16_t> published_instance_port(std::string_view name, const std::filesystem::path&) {
    const auto mutex = mutex_name(name);
    if (!mutex) return std::nullopt;
    HANDLE memory = OpenFileMappingW(FILE_MAP_READ, FALSE, base::utf8_to_utf16(port_name(*mutex)).c_str());
    if (memory == nullptr) return std::nullopt;
    const void* view = MapViewOfFile(memory, FILE_MAP_READ, 0, 0, sizeof(PortCell));
    std::uint32_t port = 0;
    if (view != nullptr) {
        port = static_cast<const PortCell*>(view)->load();
        UnmapViewOfFile(view);
    }
    CloseHandle(memory);
    // 0 also covers a view that could not be mapped. A larger value would be cut by the cast:
    // 65536 would become 0.
    if (port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace brimvale::platform
