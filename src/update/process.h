#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimvale::update {

/// How a child process ended.
struct ExitStatus {
    enum class Kind { Code, Signal };
    Kind kind = Kind::Code;
    /// The exit code, or the number of the signal that ended the process.
    std::uint32_t value = 0;

    /// "exit code: 3" (hexadecimal with "0x" when the code's top bit is set), or "killed by
    /// signal 9".
    [[nodiscard]] std::string describe() const;
};

/// A started program. Dropping the object leaves the program running.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    /// The exit status once the program has ended; no value while it runs. Never blocks.
    [[nodiscard]] virtual std::optional<ExitStatus> try_wait() = 0;
    /// Waits, without a time limit, until the program has ended.
    [[nodiscard]] virtual ExitStatus wait() = 0;
    /// Ends the program and waits until it is gone.
    virtual void terminate() = 0;
};

/// The command line from which Windows programs (CommandLineToArgvW and the C runtime) get
/// back exactly `exe` as their name and `args` as their arguments. UTF-8.
[[nodiscard]] std::string windows_command_line(std::string_view exe, std::span<const std::string> args);

/// The path of the running program's own executable; the error is the system's message.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable();

/// Starts `exe` with `args` (no shell), inheriting the standard handles, the environment and
/// the working folder. The error is the system's message.
[[nodiscard]] std::expected<std::unique_ptr<ChildProcess>, std::string> start_process(
    const std::filesystem::path& exe, std::span<const std::string> args);

}  // namespace brimvale::update
