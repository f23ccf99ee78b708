#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimvale::companion {
struct AppContext;
class Output;
}  // namespace brimvale::companion

namespace brimvale::console {

using companion::AppContext;
using companion::Output;

/// `update`: reports a newer release and, unless `check_only`, installs it with every line of
/// the update log echoed to the error side. The error is the failed step's text.
[[nodiscard]] std::expected<void, std::string> cmd_update(const AppContext& context, Output& output, bool check_only);

/// The console program's proof that a new install starts: runs the installed console program
/// with "version --config-dir <config_dir>", waits for its confirmation (45 s at most) and for
/// it to end with 0. Errors: `start_new_version`'s, "the new {} failed ({})".
[[nodiscard]] std::expected<void, std::string> verify_new_cli_exe(const std::filesystem::path& install_dir,
                                                                  std::string_view config_dir,
                                                                  const std::filesystem::path& updates_dir,
                                                                  std::string_view version);

}  // namespace brimvale::console
