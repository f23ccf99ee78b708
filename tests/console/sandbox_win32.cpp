// How the sandbox starts the program on Windows: CreateProcessW with the caller's environment
// and the folder for opened addresses, and a stand-in browser registered for http and https.
#include "sandbox.h"

#include <atomic>
#include <random>
#include <stdexcept>

#include <windows.h>

#include "base/utf16.h"
#include "update/process.h"
#include "test_paths.h"

namespace brimvale::console_test {
namespace fs = std::filesystem;

namespace {

// Closes a handle when it goes.
struct Owned {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Owned() {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, while other calls use null, so
        // neither is closed. A copy would close the handle twice; the objects are built in place.
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
    }
};

HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    // The TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The caller's environment with each "NAME=value" of `changes` in place of NAME's entry.
std::wstring environment_block(const std::vector<std::string>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of null-terminated strings ended by an empty one; the + 1 steps over
        // each terminator.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) entries.emplace_back(entry);
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& change : changes) {
        const std::wstring wide = base::utf8_to_utf16(change);
        // Includes the '=', so that "TEMP=" does not match "TEMPDIR=".
        const std::wstring name = wide.substr(0, wide.find(L'=') + 1);
        std::erase_if(entries, [&](const std::wstring& e) {
            // Names of environment variables ignore case on Windows, so "PATH=" has to replace
            // "Path=". The length is checked first to keep the comparison inside the entry.
            return e.size() >= name.size() && CompareStringOrdinal(e.data(), static_cast<int>(name.size()), name.data(),
                                                                   static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
        });
        // A later change of the same name also removes an earlier one, so the last wins.
        entries.push_back(wide);
    }
    std::wstring out;
    for (const std::wstring& entry : entries) out += entry + L'\0';
    // The additional null is the empty string that ends the block.
    return out + L'\0';
}

void set_open_command(const wchar_t* scheme, const std::wstring& command) {
    const std::wstring key = std::wstring(scheme) + L"\\shell\\open\\command";
    // The null value name sets the key's default value. The size is in bytes and counts the
    // terminator: 10 characters give 22.
    RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

fs::path make_scratch_dir() {
    // The counter separates folders made within one process, the random number those of different
    // processes.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("brimvale-console-" + std::to_string(random()) + "-" +
                                                                std::to_string(counter++));
        std::error_code ec;
        // Returns false for a folder that already exists, so only a newly made one is taken;
        // otherwise another name is tried.
        if (fs::create_directory(candidate, ec)) return candidate;
    }
    throw std::runtime_error("cannot create a scratch folder");
}

// The test run's throwaway prefix opens every page with the stand-in; all test programs of a
// run register the same program, which writes where its caller says.
void Sandbox::install_opener() const {
    const fs::path opener = fs::absolute(fs::path(BRIMVALE_URL_OPENER)).make_preferred();
    // The quotes keep a path with spaces in one piece, and Windows puts the address in place of
    // %1.
    const std::wstring command = L"\"" + opener.wstring() + L"\" \"%1\"";
    set_open_command(L"http", command);
    set_open_command(L"https", command);
}

RunResult Sandbox::run(const std::vector<std::string>& args, const std::vector<std::string>& environment) const {
    const fs::path exe = fs::absolute(fs::path(BRIMVALE_COMPANION_PROGRAM)).make_preferred();
    std::vector<std::string> words{"--config-dir", m_config_dir.string()};
    words.insert(words.end(), args.begin(), args.end());
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring command_line = base::utf8_to_utf16(update::windows_command_line(base::utf16_to_utf8(exe.native()), words));
    // Tells the registered opener where this sandbox wants its addresses. It comes before the
    // caller's entries, which can therefore replace it.
    std::vector<std::string> changes{"BRIMVALE_OPENED_FILE=" + (m_root / "opened.txt").string()};
    changes.insert(changes.end(), environment.begin(), environment.end());
    std::wstring env = environment_block(changes);

    const fs::path out_path = m_root / "stdout";
    const fs::path err_path = m_root / "stderr";
    RunResult result;
    {
        // The three files are closed at the end of this block, before their text is read below.
        const Owned in{inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING)};
        const Owned out{inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS)};
        const Owned err{inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS)};
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Without this flag the three handles set below would be ignored.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.handle;
        startup.hStdOutput = out.handle;
        startup.hStdError = err.handle;
        PROCESS_INFORMATION process{};
        // Inheritance has to be on for the child to get the handles, and the flag tells that the
        // environment block is UTF-16.
        if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                            env.data(), nullptr, &startup, &process)) {
            result.err = "cannot start the program: " + std::system_category().message(static_cast<int>(GetLastError()));
            return result;
        }
        const Owned thread{process.hThread};
        const Owned child{process.hProcess};
        // A program that hangs for 120 s is ended with code 124, so the test fails instead of
        // blocking. TerminateProcess does not wait, hence the second wait before the code is read.
        if (WaitForSingleObject(child.handle, 120'000) != WAIT_OBJECT_0) {
            TerminateProcess(child.handle, 124);
            WaitForSingleObject(child.handle, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(child.handle, &code);
        result.code = static_cast<int>(code);
    }
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

}  // namespace brimvale::console_test
