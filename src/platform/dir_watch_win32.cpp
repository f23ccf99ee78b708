/*
 * Watches folders through one I/O completion port served by a single thread. watch() opens the
 * folder on the caller's thread, posts a request to the port and blocks until the watcher thread
 * has tried to start the first read. After that a finished read wakes the thread, which calls the
 * handler and starts the next read. While the thread runs it alone touches the folder list, so the
 * list needs no lock. The destructor posts the stop key and joins the thread before it closes the
 * port.
 */
#include "platform/dir_watch.h"

#include <array>
#include <future>
#include <list>

#include <windows.h>

#include "base/thread.h"
#include "base/win32_error.h"

namespace brimvale::platform {
namespace {

constexpr DWORD k_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                           FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// Completion keys that are not folders.
constexpr ULONG_PTR k_stop_key = 1;
constexpr ULONG_PTR k_add_key = 2;

// One watched folder; the watcher thread alone issues and completes its reads.
struct Folder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    // The system writes here while a read is pending, so the folder must stay at its address until
    // then. ReadDirectoryChangesW requires the DWORD alignment.
    alignas(DWORD) std::array<char, 16384> buffer{};
    bool reading = false;
};

// Lives on the stack of watch(), whose wait on the future keeps the pointer sent through the port
// valid.
struct AddRequest {
    HANDLE handle;
    std::promise<DWORD> started;  // the error of the first read, ERROR_SUCCESS when it runs
};

// Offsets are relative to the current record. With 60 bytes, a record at 0 whose NextEntryOffset
// is 32 and one at 32 whose offset is 0 give 2.
std::size_t count_events(const char* data, DWORD bytes) {
    std::size_t count = 0;
    for (DWORD at = 0; at < bytes;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(data + at);
        ++count;
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
    }
    return count;
}

class CompletionPortWatcher final : public DirWatcher {
public:
    CompletionPortWatcher(HANDLE port, ChangeHandler handler)
        : m_port(port), m_handler(std::move(handler)), m_thread([this] { run(); }) {}
    ~CompletionPortWatcher() override {
        PostQueuedCompletionStatus(m_port, 0, k_stop_key, nullptr);
        m_thread.join();
        CloseHandle(m_port);
    }
    CompletionPortWatcher(const CompletionPortWatcher&) = delete;
    CompletionPortWatcher& operator=(const CompletionPortWatcher&) = delete;

    // Must not be called from the handler: that runs on the watcher thread, which this call waits
    // for.
    std::expected<void, std::string> watch(const std::filesystem::path& dir) override {
        const DWORD attributes = GetFileAttributesW(dir.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(base::last_win32_error_text());
        // The open below would accept a plain file too, so the kind is checked first.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(base::win32_error_text(ERROR_DIRECTORY));
        // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and the overlapped flag
        // lets its reads complete through the port.
        const HANDLE handle = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return std::unexpected(base::last_win32_error_text());
        AddRequest request{handle, {}};
        auto started = request.started.get_future();
        PostQueuedCompletionStatus(m_port, 0, k_add_key, reinterpret_cast<OVERLAPPED*>(&request));
        const DWORD error = started.get();
        if (error != ERROR_SUCCESS) return std::unexpected(base::win32_error_text(error));
        return {};
    }

private:
    // Starts the next read of a folder; the error when it cannot.
    static DWORD read(Folder& folder) {
        folder.overlapped = OVERLAPPED{};
        folder.reading = ReadDirectoryChangesW(folder.handle, folder.buffer.data(),
                                               static_cast<DWORD>(folder.buffer.size()), FALSE, k_filter, nullptr,
                                               &folder.overlapped, nullptr) != 0;
        return folder.reading ? ERROR_SUCCESS : GetLastError();
    }

    // Takes over the handle: it is closed here on failure, and otherwise stays with the folder
    // until stop().
    void add(AddRequest& request) {
        Folder& folder = m_folders.emplace_back();
        folder.handle = request.handle;
        DWORD error = ERROR_SUCCESS;
        if (CreateIoCompletionPort(folder.handle, m_port, reinterpret_cast<ULONG_PTR>(&folder), 0) == nullptr) {
            error = GetLastError();
        } else {
            error = read(folder);
        }
        if (error != ERROR_SUCCESS) {
            CloseHandle(folder.handle);
            m_folders.pop_back();
        }
        // Comes last, since it wakes watch(), whose return destroys the request.
        request.started.set_value(error);
    }

    void complete(Folder& folder, DWORD bytes, bool ok) {
        folder.reading = false;
        if (!ok) {
            // The folder is gone or cannot be read any more; its removal was reported already.
            return;
        }
        // No bytes: more changes came than the buffer holds; they are reported as one.
        const std::size_t events = bytes == 0 ? 1 : count_events(folder.buffer.data(), bytes);
        for (std::size_t i = 0; i < events; ++i) m_handler();
        static_cast<void>(read(folder));
    }

    void run() {
        for (;;) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            const bool ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, INFINITE) != 0;
            // The two special keys are tested before the key is used as a pointer. A Folder's
            // address cannot equal 1 or 2, as its alignment is at least that of a HANDLE.
            if (key == k_stop_key) break;
            if (key == k_add_key) {
                add(*reinterpret_cast<AddRequest*>(overlapped));
            } else if (overlapped != nullptr) {
                complete(*reinterpret_cast<Folder*>(key), bytes, ok);
            }
        }
        stop();
    }

    // Cancels every read and waits for each to come back before its buffer goes away.
    void stop() {
        std::size_t pending = 0;
        for (Folder& folder : m_folders) {
            if (folder.reading && CancelIoEx(folder.handle, &folder.overlapped)) ++pending;
        }
        while (pending > 0) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, INFINITE);
            if (overlapped != nullptr && key != k_add_key && key != k_stop_key) --pending;
        }
        for (Folder& folder : m_folders) CloseHandle(folder.handle);
    }

    HANDLE m_port;
    ChangeHandler m_handler;
    std::list<Folder> m_folders;  // stable addresses: each is its reads' completion key
    // Declared last so that the port, handler and list are constructed before run() can use them.
    base::Thread m_thread;
};

}  // namespace

std::expected<std::unique_ptr<DirWatcher>, std::string> open_dir_watcher(ChangeHandler handler) {
    const HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (port == nullptr) return std::unexpected(base::last_win32_error_text());
    return std::make_unique<CompletionPortWatcher>(port, std::move(handler));
}

}  // namespace brimvale::platform
