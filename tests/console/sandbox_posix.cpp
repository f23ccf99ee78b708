// How the sandbox starts the program on Linux: posix_spawn with a trimmed environment, and a
// fake "xdg-open" first on PATH.
#include "sandbox.h"
#include "test_paths.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace brimvale::console_test {
namespace fs = std::filesystem;

namespace {

// The child sees only what it needs: the keyring's session bus and the sanitizer settings pass
// through; XDG folders, a Wine prefix or proxies of the caller must not leak into the run.
std::vector<std::string> child_environment(const fs::path& home, const fs::path& bin) {
    std::vector<std::string> env{"HOME=" + home.string()};
    const char* path = std::getenv("PATH");
    // The sandbox's folder comes first so that its xdg-open is found before one of the system.
    env.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "LSAN_OPTIONS"}) {
        // An unset variable is left out instead of being passed on empty.
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

}  // namespace

fs::path make_scratch_dir() {
    std::string pattern = (fs::temp_directory_path() / "brimvale-console.XXXXXX").string();
    // mkdtemp replaces the X's in the string itself and creates the folder, so parallel test
    // programs get different ones.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void Sandbox::install_opener() const {
    const fs::path opener = m_bin / "xdg-open";
    // The script appends one line per call, with its arguments joined by "$*"; passing them to
    // '%s' keeps percent signs in an address as they are.
    write_text(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (m_root / "opened.txt").string() + "'\n");
    // Without the execute permission the script could not be started.
    fs::permissions(opener, fs::perms::owner_all);
}

RunResult Sandbox::run(const std::vector<std::string>& args, const std::vector<std::string>& environment) const {
    std::vector<std::string> words{BRIMVALE_COMPANION_PROGRAM, "--config-dir", m_config_dir.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into `words`, which must not change from here until the spawn.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(m_home, m_bin);
    for (const auto& entry : environment) {
        // The name keeps its '=', so "HOME=" does not match "HOMEPAGE=". An entry has to contain
        // one: otherwise the name is empty and matches the whole environment.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&name](const std::string& e) { return e.starts_with(name); });
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string out_path = (m_root / "stdout").string();
    const std::string err_path = (m_root / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program finds the end of input at once instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files, so nobody has to drain a pipe while the program runs; the next run
    // truncates them.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    // posix_spawn returns the error number itself; the code stays at -1, which no ended program
    // gives.
    if (spawned != 0) {
        result.err = std::string("cannot start the program: ") + std::strerror(spawned);
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed by a signal gets the shell's kind of code: signal 11 gives 139.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

}  // namespace brimvale::console_test
