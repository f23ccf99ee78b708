/*
 * Counts the instructions of a piece of work by running a program again under valgrind and reading
 * the total from its log. The parent builds the command, waits for the child and parses the log,
 * while the child turns collection on around the work itself. Both halves are needed: callgrind
 * starts with collection off, so a program that never toggles it has its work left out.
 */
#include "common/instructions.h"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brimvale::bench {

namespace {

// Runs `args` with its output dropped; true when it ran and exited with 0.
bool run_quietly(const std::vector<std::string>& args) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null != nullptr) {
            ::dup2(::fileno(null), STDOUT_FILENO);
            ::dup2(::fileno(null), STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed fork, a death by signal and the 127 of a failed exec all come out as false.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<std::uint64_t> count_instructions(const std::vector<std::string>& args) {
    // The process id keeps benchmarks running at the same time from sharing a log.
    const std::string log = fmt::format("/dev/shm/bench-callgrind-{}.txt", ::getpid());
    std::vector<std::string> command = {"valgrind",        "--tool=callgrind", "--collect-atstart=no",
                                        "--callgrind-out-file=/dev/null", "--log-file=" + log};
    command.insert(command.end(), args.begin(), args.end());
    const bool ran = run_quietly(command);
    std::ifstream in(log);
    std::optional<std::uint64_t> collected;
    for (std::string line; ran && std::getline(in, line);) {
        // "==123== Collected : 144552362"
        const std::size_t at = line.find("Collected :");
        // "Collected :" is 11 characters long, and strtoull skips the space after it, so the
        // sample line gives 144552362.
        if (at != std::string::npos) collected = std::strtoull(line.c_str() + at + 11, nullptr, 10);
    }
    std::remove(log.c_str());
    return collected;
}

void collect_instructions(const std::function<void()>& work) {
    // The macro flips the state rather than setting it, so the calls must stay paired and not
    // nest.
    CALLGRIND_TOGGLE_COLLECT;
    work();
    CALLGRIND_TOGGLE_COLLECT;
}

std::string instructions_text(std::optional<std::uint64_t> instructions, std::size_t bytes) {
    // Zero bytes would divide by zero; 144552362 instructions over 10000000 bytes print as "14.46
    // instr/B".
    if (!instructions || bytes == 0) return "instructions not counted";
    return fmt::format("{:.2f} instr/B", static_cast<double>(*instructions) / static_cast<double>(bytes));
}

}  // namespace brimvale::bench
