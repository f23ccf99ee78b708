/*
 * Starts programs with posix_spawn and follows them by process id. The child object collects the
 * exit status with waitpid and keeps it, because the system gives that status out only once.
 * try_wait, wait and terminate all go through reap and look at the kept status first.
 */
#include "update/process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <vector>

extern char** environ;

namespace brimvale::update {
namespace {

class PosixChild final : public ChildProcess {
public:
    explicit PosixChild(pid_t pid) : m_pid(pid) {}

    std::optional<ExitStatus> try_wait() override {
        // Once the child has been reaped its id may belong to another process, so a known status
        // is returned without asking again.
        if (!m_status) {
            reap(WNOHANG);
        }
        return m_status;
    }

    ExitStatus wait() override {
        while (!m_status) {
            reap(0);
        }
        return *m_status;
    }

    void terminate() override {
        // Without this check the signal could hit an unrelated process that was given the same id.
        if (m_status) {
            return;
        }
        ::kill(m_pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie behind.
        reap(0);
    }

private:
    void reap(int options) {
        int status = 0;
        pid_t got = 0;
        do {
            got = ::waitpid(m_pid, &status, options);
        } while (got < 0 && errno == EINTR);
        // With WNOHANG, waitpid returns 0 while the child still runs; m_status then stays empty.
        if (got != m_pid) {
            return;
        }
        if (WIFSIGNALED(status)) {
            m_status = ExitStatus{ExitStatus::Kind::Signal, static_cast<std::uint32_t>(WTERMSIG(status))};
        } else {
            m_status = ExitStatus{ExitStatus::Kind::Code, static_cast<std::uint32_t>(WEXITSTATUS(status))};
        }
    }

    pid_t m_pid;
    std::optional<ExitStatus> m_status;
};

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, std::string> start_process(const std::filesystem::path& exe,
                                                                        std::span<const std::string> args) {
    // The argument array points into this string and into args, so both must stay alive and
    // unchanged until the spawn call returns.
    const std::string program = exe.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // The array must end with a null pointer, which is how the end of the arguments is found.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn reports a failed exec as its own result, so a missing program fails here.
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        return std::unexpected(std::generic_category().message(error));
    }
    return std::make_unique<PosixChild>(pid);
}

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return exe;
}

}  // namespace brimvale::update
