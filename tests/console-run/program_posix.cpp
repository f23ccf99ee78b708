// Programs started on Linux: posix_spawn, waitpid and SIGTERM.
#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program. Passing it on gives the child the current
// environment, including variables set by the test.
extern char** environ;

namespace brimvale::console::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// An exit gives its own code, a signal 128 plus its number: SIGTERM, 15, becomes 143.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

Program::Program(const fs::path& exe, const std::vector<std::string>& args, const fs::path& out_prefix, Console)
    : m_out(out_prefix.string() + ".out"), m_err(out_prefix.string() + ".err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that reads its input meets the end at once instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncating keeps output of an earlier run with the same prefix from being found again.
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_text{exe.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argv_text, which must be complete by now, since growing it could move
    // the strings.
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int failed = 0;
    pid_t pid = -1;
    // A program file just written may still be open for writing in a child that another thread
    // of this process forked meanwhile: that passes within moments.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // posix_spawn returns the error number itself. With 20 ms between them, 50 attempts last
        // about one second.
        failed = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        if (failed != ETXTBSY) break;
        std::this_thread::sleep_for(20ms);
    }
    posix_spawn_file_actions_destroy(&actions);
    m_process = pid;
    // Throwing here means the destructor does not run. That matters because kill with a pid of -1
    // would signal every process this one may signal.
    if (failed != 0) {
        throw std::runtime_error("cannot start " + exe.string() + ": " + std::strerror(failed) +
                                 (fs::exists(exe) ? " (exe there)" : " (exe gone)") +
                                 (fs::exists(m_out.parent_path()) ? " (dir there)" : " (dir gone)"));
    }
}

Program::~Program() {
    if (!m_status) stop();
}

int Program::wait() {
    // A child can be collected only once, so the first result is kept for later calls.
    if (!m_status) {
        int status = 0;
        // A signal handled by this process can interrupt the wait, which then starts again.
        while (::waitpid(static_cast<pid_t>(m_process), &status, 0) < 0 && errno == EINTR) {
        }
        m_status = decode(status);
    }
    return *m_status;
}

std::optional<int> Program::wait_for(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs. The check comes before the deadline, so a
        // zero timeout is a single poll.
        if (::waitpid(static_cast<pid_t>(m_process), &status, WNOHANG) == static_cast<pid_t>(m_process)) {
            m_status = decode(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return m_status;
}

void Program::stop() {
    // Once collected, the pid may belong to another process, which must not get the signal.
    if (m_status) return;
    ::kill(static_cast<pid_t>(m_process), SIGTERM);
    (void)wait();
}

// Returns without waiting; wait or wait_for collects the end.
void Program::interrupt() { ::kill(static_cast<pid_t>(m_process), SIGINT); }

}  // namespace brimvale::console::testing
