#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

namespace brimvale::console::testing {

/// A started program whose standard output and error go to files, read back while it runs.
class Program {
public:
    /// Whether the program gets a console of its own on Windows, which `interrupt` needs.
    enum class Console { Shared, Own };

    /// Starts `exe` with `args`; its output goes to `<out_prefix>.out` and `<out_prefix>.err`.
    Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
            const std::filesystem::path& out_prefix, Console console = Console::Shared);
    /// Ends the program when it still runs.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    /// Waits for the end; the exit code, or 128 + the signal.
    int wait();
    /// The exit code when the program ends within `timeout`.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    /// Ends the program (SIGTERM; on Windows TerminateProcess) and waits.
    void stop();
    /// Ctrl+C as a terminal sends it: SIGINT; on Windows a Ctrl+C event to the program's own
    /// console and every program that shares it. From then on this process ignores Ctrl+C.
    void interrupt();

    /// A pid, or a Windows process handle.
    [[nodiscard]] std::intptr_t process() const { return m_process; }
    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;
    /// Waits until standard output holds `text`; false after `timeout`.
    bool wait_for_out(std::string_view text, std::chrono::milliseconds timeout) const;

private:
    std::intptr_t m_process = -1;  // a pid, or a Windows process handle
    std::optional<int> m_status;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
};

/// Runs a program to its end (at most 60 s) and gives exit code, output and error output.
struct Finished {
    int code = -1;
    std::string out;
    std::string err;
};
Finished run_to_end(const std::filesystem::path& exe, const std::vector<std::string>& args,
                    const std::filesystem::path& out_prefix);

/// A fresh folder of a name of its own, removed afterwards: test runs of several checkouts
/// share the temporary folder.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

[[nodiscard]] std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);

}  // namespace brimvale::console::testing
