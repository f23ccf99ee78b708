#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::console_test {

/// What one run of the program left behind.
struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

/// A throwaway home, settings folder and copy of the sample game folder, and the console
/// program run in them as a child process. A fake "xdg-open" first on PATH records the
/// addresses that the program opens instead of starting a browser.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// Runs the program with "--config-dir" and then `args`; waits for it to end. Each
    /// "NAME=value" of `environment` replaces that variable of the child's environment.
    [[nodiscard]] RunResult run(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = {}) const;

    /// The addresses handed to the browser so far; waits up to 5 s for `expected` of them,
    /// since the program does not wait for its opener.
    [[nodiscard]] std::vector<std::string> opened_addresses(std::size_t expected) const;

    /// The text of "companion.json".
    [[nodiscard]] std::string settings_text() const;

    [[nodiscard]] const std::filesystem::path& config_dir() const { return m_config_dir; }
    /// The copied "World of Warcraft" folder.
    [[nodiscard]] const std::filesystem::path& wow_dir() const { return m_wow_dir; }
    /// Its "_retail_" flavour folder.
    [[nodiscard]] std::filesystem::path retail_dir() const { return m_wow_dir / "_retail_"; }

private:
    /// Makes what the program opens in a browser land in "opened.txt".
    void install_opener() const;

    std::filesystem::path m_root;
    std::filesystem::path m_home;
    std::filesystem::path m_config_dir;
    std::filesystem::path m_bin;
    std::filesystem::path m_wow_dir;
};

// For the sandbox's system parts (sandbox_posix.cpp, sandbox_win32.cpp).
[[nodiscard]] std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);
/// A fresh folder of a name of its own under the temporary folder.
[[nodiscard]] std::filesystem::path make_scratch_dir();

}  // namespace brimvale::console_test
