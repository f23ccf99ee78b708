#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brimvale::luatable::bench {

/// What a finished child process printed (standard output, and standard error when asked),
/// and what it cost.
struct ChildRun {
    std::string output;
    double cpu_seconds = 0;    // user and system
    std::int64_t faults = 0;   // minor page faults
    /// The peak resident set above the start, as a loading child printed it ("<before> <peak>").
    [[nodiscard]] std::size_t peak_bytes() const;
};

enum class Output { Standard, WithErrors };

/// Runs a program to its end; none when it could not run or failed.
[[nodiscard]] std::optional<ChildRun> run_program(const std::vector<std::string>& args, Output output = Output::Standard);

/// Instructions that one run of `args` carried out under callgrind; none when valgrind is
/// missing or the run failed.
[[nodiscard]] std::optional<std::uint64_t> count_instructions(const std::vector<std::string>& args);

/// The CPU seconds and minor page faults of one load.
struct Load {
    double seconds = 0;
    std::int64_t faults = 0;
};

/// An interpreter running a driver over one file, asked for one load at a time, so that its
/// loads take turns with others'; the driver answers each line with "<seconds> <faults>".
class InterpreterDriver {
public:
    InterpreterDriver(const std::string& interpreter, const std::string& driver, const std::string& file);
    InterpreterDriver(const InterpreterDriver&) = delete;
    InterpreterDriver& operator=(const InterpreterDriver&) = delete;
    ~InterpreterDriver();

    /// One more load; none when the interpreter is missing or refused the file.
    [[nodiscard]] std::optional<Load> load();

private:
    pid_t m_pid = -1;
    int m_to = -1;
    std::FILE* m_from = nullptr;
};

}  // namespace brimvale::luatable::bench
