#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace brimvale::console::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "brimvale-console-run.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

Program::Program(const fs::path& exe, const std::vector<std::string>& args, const fs::path& out_prefix)
    : m_out(out_prefix.string() + ".out"), m_err(out_prefix.string() + ".err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_text{exe.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int failed = 0;
    // A program file just written may still be open for writing in a child that another thread
    // of this process forked meanwhile: that passes within moments.
    for (int attempt = 0; attempt < 50; ++attempt) {
        failed = posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        if (failed != ETXTBSY) break;
        std::this_thread::sleep_for(20ms);
    }
    posix_spawn_file_actions_destroy(&actions);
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
    if (!m_status) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = decode(status);
    }
    return *m_status;
}

std::optional<int> Program::wait_for(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = decode(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return m_status;
}

void Program::stop() {
    if (m_status) return;
    ::kill(m_pid, SIGTERM);
    (void)wait();
}

std::string Program::out() const { return read_text(m_out); }
std::string Program::err() const { return read_text(m_err); }

bool Program::wait_for_out(std::string_view text, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Finished run_to_end(const fs::path& exe, const std::vector<std::string>& args, const fs::path& out_prefix) {
    Program program(exe, args, out_prefix);
    const auto code = program.wait_for(60s);
    return Finished{code.value_or(-1), program.out(), program.err()};
}

}  // namespace brimvale::console::testing
