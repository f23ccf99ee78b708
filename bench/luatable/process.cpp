/*
 * Runs other programs and brings back what they cost. run_program starts one process, collects its
 * output and takes CPU time and page faults from the kernel when it ends; count_instructions
 * builds on it to run a command under callgrind. InterpreterDriver instead keeps one interpreter
 * alive between two pipes, where each newline sent asks for one load and one line of figures
 * answers it. Failures come back as an empty optional.
 */
#include "process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace brimvale::luatable::bench {

// Reads the two numbers load_once prints. Output without them leaves zeros, and the clamp gives 0
// where the peak is below the start.
std::size_t ChildRun::peak_bytes() const {
    std::size_t before = 0, peak = 0;
    std::istringstream(output) >> before >> peak;
    return peak - std::min(before, peak);
}

std::optional<ChildRun> run_program(const std::vector<std::string>& args, Output output) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        if (output == Output::WithErrors) ::dup2(pipe_ends[1], STDERR_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    ChildRun run;
    char buffer[4096];
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit. A
    // failed fork gets here too, finds the pipe at its end and is caught by the pid check below.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.faults = usage.ru_minflt;
    return run;
}

std::optional<std::uint64_t> count_instructions(const std::vector<std::string>& args) {
    std::vector<std::string> command{"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    command.insert(command.end(), args.begin(), args.end());
    // Callgrind writes its summary to standard error, so that has to be captured too.
    const auto run = run_program(command, Output::WithErrors);
    if (!run) return std::nullopt;
    const std::string_view label = "Collected : ";
    const std::size_t at = run->output.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::strtoull(run->output.c_str() + at + label.size(), nullptr, 10);
}

InterpreterDriver::InterpreterDriver(const std::string& interpreter, const std::string& driver, const std::string& file) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0) return;
    if (::pipe(from_child) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(to_child[0], STDIN_FILENO);
        ::dup2(from_child[1], STDOUT_FILENO);
        // If the child kept its copy of to_child[1], its input would never end when the parent
        // closes m_to.
        for (const int end : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(end);
        ::execlp(interpreter.c_str(), interpreter.c_str(), driver.c_str(), file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    m_to = to_child[1];
    m_from = ::fdopen(from_child[0], "r");
}

// Closing m_to ends the driver's line loop, so it has to come before the wait. A driver forked
// later inherits this pipe end, so drivers must be destroyed in reverse order of construction.
InterpreterDriver::~InterpreterDriver() {
    if (m_to >= 0) ::close(m_to);
    if (m_from != nullptr) std::fclose(m_from);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
}

std::optional<Load> InterpreterDriver::load() {
    if (m_pid <= 0 || m_from == nullptr || ::write(m_to, "\n", 1) != 1) return std::nullopt;
    Load load;
    long long faults = 0;
    // Blocks until the driver flushes its answer, such as "0.012345 87"; an interpreter that has
    // exited gives end of file and so none.
    if (std::fscanf(m_from, "%lf %lld", &load.seconds, &faults) != 2) return std::nullopt;
    load.faults = faults;
    return load;
}

}  // namespace brimvale::luatable::bench
