/*
 * Starts programs with CreateProcessW and follows them through an owned process handle. The handle
 * becomes signalled when the program ends; collect then reads the exit code into m_status, from
 * which later calls answer. The running program's own path is read into a buffer that grows until
 * it fits.
 */
#include "update/process.h"

#include <vector>

#include <windows.h>

#include "base/path_text.h"
#include "base/utf16.h"
#include "base/win32_error.h"

namespace brimvale::update {
namespace {

class WindowsChild final : public ChildProcess {
public:
    explicit WindowsChild(HANDLE process) : m_process(process) {}
    // Closing the handle does not end the program; it only gives up this object's access to it.
    ~WindowsChild() override { CloseHandle(m_process); }
    WindowsChild(const WindowsChild&) = delete;
    WindowsChild& operator=(const WindowsChild&) = delete;

    std::optional<ExitStatus> try_wait() override {
        // A timeout of 0 makes this a poll. The exit code is read only after the handle is
        // signalled, since a running process reports STILL_ACTIVE (259) as its code.
        if (!m_status && WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0) collect();
        return m_status;
    }

    ExitStatus wait() override {
        if (!m_status) {
            WaitForSingleObject(m_process, INFINITE);
            collect();
        }
        return *m_status;
    }

    void terminate() override {
        if (m_status) return;
        TerminateProcess(m_process, 1);
        // TerminateProcess only starts the ending, so the wait is what guarantees that the program
        // is gone on return. It also records the status.
        static_cast<void>(wait());
    }

private:
    void collect() {
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        m_status = ExitStatus{ExitStatus::Kind::Code, code};
    }

    HANDLE m_process;
    std::optional<ExitStatus> m_status;
};

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, std::string> start_process(const std::filesystem::path& exe,
                                                                        std::span<const std::string> args) {
    // Kept in a non-const string because CreateProcessW may write into the command line buffer.
    std::wstring command_line = base::utf8_to_utf16(windows_command_line(base::path_to_utf8(exe), args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The standard handles are inherited as they are; our own files are opened not inheritable.
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return std::unexpected(base::last_win32_error_text());
    }
    // The thread handle is not needed. The process handle passes to the child object, which closes
    // it.
    CloseHandle(started.hThread);
    return std::make_unique<WindowsChild>(started.hProcess);
}

std::expected<std::filesystem::path, std::string> current_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::unexpected(base::last_win32_error_text());
        // A cut-off path reports the full buffer size as its length, so only a smaller length
        // means the whole path fitted. The buffer grows from 260 to 520, 1040 and so on.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace brimvale::update
