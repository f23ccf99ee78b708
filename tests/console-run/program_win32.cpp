// Programs started on Windows: CreateProcessW with the caller's environment; stopping one ends
// it as Windows ends a process, with TerminateProcess.
#include "program.h"

#include <stdexcept>
#include <system_error>

#include <windows.h>

#include "base/path_text.h"
#include "base/utf16.h"
#include "update/process.h"

namespace brimvale::console::testing {
namespace fs = std::filesystem;

namespace {

HANDLE process_of(std::intptr_t process) { return reinterpret_cast<HANDLE>(process); }

HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable, without which the child could not write through it. The
    // sharing flags below let the test read a file while the program still writes it.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Call this right after the failing call, before another system call replaces the last error.
std::string last_error_text() { return std::system_category().message(static_cast<int>(GetLastError())); }

}  // namespace

Program::Program(const fs::path& exe, const std::vector<std::string>& args, const fs::path& out_prefix,
                 Console console)
    : m_out(out_prefix.string() + ".out"), m_err(out_prefix.string() + ".err") {
    const fs::path program = fs::absolute(exe).make_preferred();
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring command_line =
        base::utf8_to_utf16(update::windows_command_line(base::path_to_utf8(program), args));
    const HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = inheritable(m_out, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = inheritable(m_err, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    // A console of its own keeps the Ctrl+C of interrupt() away from the programs that share the
    // test's console.
    const DWORD flags = console == Console::Own ? CREATE_NEW_CONSOLE : 0;
    const bool ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   nullptr, &startup, &started) != 0;
    // Taken before the handles are closed, which could change the last error.
    const std::string error = ok ? std::string() : last_error_text();
    // The child holds its own inherited copies, so these are closed whether the start worked or
    // not.
    for (const HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!ok) throw std::runtime_error("cannot start " + program.string() + ": " + error);
    CloseHandle(started.hThread);
    // Keeping the process handle open keeps the exit code readable after the end; the destructor
    // closes it.
    m_process = reinterpret_cast<std::intptr_t>(started.hProcess);
}

Program::~Program() {
    if (!m_status) stop();
    CloseHandle(process_of(m_process));
}

int Program::wait() {
    // INFINITE passes through wait_for as a wait without limit, so m_status is set when it
    // returns.
    if (!m_status) (void)wait_for(std::chrono::milliseconds(INFINITE));
    return *m_status;
}

std::optional<int> Program::wait_for(std::chrono::milliseconds timeout) {
    if (m_status) return m_status;
    // Counts from INFINITE upwards do not fit a timed wait and become an unlimited one; 60 s is
    // passed as 60000.
    const auto wait = timeout.count() >= INFINITE ? INFINITE : static_cast<DWORD>(timeout.count());
    if (WaitForSingleObject(process_of(m_process), wait) != WAIT_OBJECT_0) return std::nullopt;
    // Read only after the wait has succeeded, since a running process reports STILL_ACTIVE, 259,
    // as its code.
    DWORD code = 0;
    GetExitCodeProcess(process_of(m_process), &code);
    m_status = static_cast<int>(code);
    return m_status;
}

void Program::stop() {
    if (m_status) return;
    // The 1 becomes the exit code that wait() returns, unlike the 143 of a SIGTERM on Linux.
    // TerminateProcess may return before the process is gone, hence the wait.
    TerminateProcess(process_of(m_process), 1);
    (void)wait();
}

void Program::interrupt() {
    // A Ctrl+C event goes to every program of the sender's console: this one joins the
    // program's console to send it, ignoring it itself, and leaves again.
    SetConsoleCtrlHandler(nullptr, TRUE);
    // A process can be attached to one console at a time, so it leaves its own before joining
    // another.
    FreeConsole();
    if (!AttachConsole(GetProcessId(process_of(m_process)))) {
        throw std::runtime_error("cannot join the program's console: " + last_error_text());
    }
    // Group 0 addresses all processes on the console just joined.
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    // Saved before FreeConsole can replace the last error; the console is left even when sending
    // failed.
    const std::string error = sent ? std::string() : last_error_text();
    FreeConsole();
    if (!sent) throw std::runtime_error("cannot send Ctrl+C: " + error);
}

}  // namespace brimvale::console::testing
