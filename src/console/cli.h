#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::companion {
class Output;
}  // namespace brimvale::companion

namespace brimvale::console {

using companion::Output;

/// The console program's usage text: 28 lines, each ending in a line feed.
extern const std::string_view k_usage_text;

/// The commands in dispatch order.
enum class CliCommand : std::uint8_t {
    Link = 0,
    Status = 1,
    Run = 2,
    Preview = 3,
    Pause = 4,  // pause and resume
    Combat = 5,
    Improve = 6,
    RawLogs = 7,
    Unlink = 8,
    Config = 9,
    InstallAddon = 10,
    Update = 11,
    Version = 12,
    Help = 13,
};

struct CliArgs {
    CliCommand command = CliCommand::Help;
    /// 1 on / pause / --check, 0 off / resume / install, 2 improve status.
    std::uint8_t choice = 0;
    std::optional<std::string> url;
    std::optional<std::filesystem::path> wow_dir;
    std::vector<std::string> flavor_dirs;
    std::optional<std::filesystem::path> config_dir;
    bool once = false;
    friend bool operator==(const CliArgs&, const CliArgs&) = default;
};

/// Reads the arguments after the program's name. Errors: "unknown option {}",
/// "unknown command: {}", "{} needs a value".
[[nodiscard]] std::expected<CliArgs, std::string> parse_cli_args(std::span<const std::string> args);

/// The value after the option at `cursor`, advancing past it; "{} needs a value" at the end.
[[nodiscard]] std::expected<std::string, std::string> take_option_value(std::span<const std::string> args,
                                                                        std::size_t& cursor, std::string_view option);

/// The settings folder joined with "companion.json".
[[nodiscard]] std::filesystem::path config_file_path(const std::filesystem::path& config_dir);

/// The console program: parses `args` (without the program's name), runs the command and
/// returns the exit code (0 success, 1 failure, 2 usage error).
[[nodiscard]] int cli_main(std::span<const std::string> args, Output& output);

}  // namespace brimvale::console
