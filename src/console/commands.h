#pragma once

#include <expected>
#include <optional>
#include <string>

#include "client/device.h"

namespace brimvale::companion {
struct AppContext;
class Output;
}  // namespace brimvale::companion

namespace brimvale::console {

using companion::AppContext;
using companion::Output;
struct CliArgs;

/// Runs one command of the console program (all but help and version); its error text, for
/// the entry to print after "error: ".
[[nodiscard]] std::expected<void, std::string> run_command(const CliArgs& args, AppContext& context, Output& output);

/// Links this computer by device code and stores the token. `timing` sleeps between polls.
[[nodiscard]] std::expected<void, std::string> cmd_link(const AppContext& context, Output& output,
                                                        const client::PollTiming& timing);
/// Never fails: each problem becomes the text of its line.
void cmd_status(const AppContext& context, Output& output);
/// Prints what a state sync would send now, sending nothing.
[[nodiscard]] std::expected<void, std::string> cmd_preview(const AppContext& context, Output& output);
[[nodiscard]] std::expected<void, std::string> set_run_flags(AppContext& context, Output& output,
                                                             std::optional<bool> paused,
                                                             std::optional<bool> combat_enabled);
[[nodiscard]] std::expected<void, std::string> cmd_improve(const AppContext& context, Output& output, int choice);
[[nodiscard]] std::expected<void, std::string> cmd_raw_logs(AppContext& context, Output& output, bool on);
[[nodiscard]] std::expected<void, std::string> cmd_unlink(const AppContext& context, Output& output);
[[nodiscard]] std::expected<void, std::string> cmd_config(const AppContext& context, Output& output);
[[nodiscard]] std::expected<void, std::string> cmd_install_addon(const AppContext& context, Output& output);

}  // namespace brimvale::console
