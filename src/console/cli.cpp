/*
 * Turns the command line into a CliArgs, prepares the application context and runs the chosen
 * command, ending in an exit code. Parsing sorts arguments into options, which are stored at once,
 * and words, which are matched against a table after the last argument. cli_main then handles
 * help, opens the context, prints warnings, runs the startup check and answers a version request
 * before it dispatches anything else. Parse errors give 2, later failures 1.
 */
#include "console/cli.h"

#include <array>

#include <fmt/format.h>

#include "base/path_text.h"
#include "client/api_client.h"
#include "companion/context.h"
#include "companion/game_paths.h"
#include "companion/output.h"
#include "companion/update_glue.h"
#include "console/commands.h"
#include "console/terminal_text.h"
#include "console/update_notice.h"

namespace brimvale::console {

using namespace companion;

namespace {

// One accepted spelling of a command, with the choice value that CliArgs carries to the command's
// code.
struct CommandWords {
    std::string_view first;
    std::string_view second;  // empty: a one-word command
    CliCommand command;
    std::uint8_t choice;
};

// Several spellings may share a command and differ only in choice: "pause" gives Pause with 1,
// "resume" gives Pause with 0. A bare "improve" means the same as "improve status". "--check" is
// listed on both sides of "update" because it is matched as a word, in the order typed.
constexpr std::array k_command_words{
    CommandWords{"link", "", CliCommand::Link, 0},
    CommandWords{"status", "", CliCommand::Status, 0},
    CommandWords{"run", "", CliCommand::Run, 0},
    CommandWords{"preview", "", CliCommand::Preview, 0},
    CommandWords{"update", "", CliCommand::Update, 0},
    CommandWords{"pause", "", CliCommand::Pause, 1},
    CommandWords{"resume", "", CliCommand::Pause, 0},
    CommandWords{"unlink", "", CliCommand::Unlink, 0},
    CommandWords{"config", "", CliCommand::Config, 0},
    CommandWords{"improve", "", CliCommand::Improve, 2},
    CommandWords{"version", "", CliCommand::Version, 0},
    CommandWords{"help", "", CliCommand::Help, 0},
    CommandWords{"install-addon", "", CliCommand::InstallAddon, 0},
    CommandWords{"raw-logs", "on", CliCommand::RawLogs, 1},
    CommandWords{"raw-logs", "off", CliCommand::RawLogs, 0},
    CommandWords{"improve", "on", CliCommand::Improve, 1},
    CommandWords{"improve", "off", CliCommand::Improve, 0},
    CommandWords{"improve", "status", CliCommand::Improve, 2},
    CommandWords{"combat", "on", CliCommand::Combat, 1},
    CommandWords{"combat", "off", CliCommand::Combat, 0},
    CommandWords{"update", "--check", CliCommand::Update, 1},
    CommandWords{"--check", "update", CliCommand::Update, 1},
};

// Looks for an exact match of one or two words and fills in command and choice. No words at all
// mean help; three or more skip the table and end as an unknown command, even if the first two
// would match.
std::expected<void, std::string> decide_command(const std::vector<std::string>& words, CliArgs& args) {
    if (words.empty()) {
        args.command = CliCommand::Help;
        return {};
    }
    if (words.size() <= 2) {
        const std::string_view second = words.size() == 2 ? std::string_view(words[1]) : std::string_view();
        for (const auto& entry : k_command_words) {
            if (entry.first != words[0] || entry.second != second) continue;
            // A one-word entry matches only one word ("status" with an empty second word).
            if (entry.second.empty() && words.size() != 1) continue;
            args.command = entry.command;
            args.choice = entry.choice;
            return {};
        }
    }
    return std::unexpected("unknown command: " + fmt::format("{}", fmt::join(words, " ")));
}

}  // namespace

std::expected<std::string, std::string> take_option_value(std::span<const std::string> args, std::size_t& cursor,
                                                          std::string_view option) {
    // With two arguments and the cursor at 1, 1 + 1 >= 2 holds, so an option in last place is an
    // error. The cursor moves only when there is a value, and the caller's loop then steps past
    // that value.
    if (cursor + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", option));
    ++cursor;
    return args[cursor];
}

std::expected<CliArgs, std::string> parse_cli_args(std::span<const std::string> args) {
    CliArgs parsed;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help drops whatever was parsed so far, because a default CliArgs already has the command
        // Help. An error in an earlier argument still wins, as the scan runs from left to right.
        if (arg == "-h" || arg == "--help") return CliArgs{};
        if (arg == "--url" || arg == "--wow-dir" || arg == "--config-dir" || arg == "--flavor-dir") {
            auto value = take_option_value(args, i, arg);
            if (!value) return std::unexpected(value.error());
            if (arg == "--url") parsed.url = std::move(*value);
            if (arg == "--wow-dir") parsed.wow_dir = base::path_from_utf8(*value);
            if (arg == "--config-dir") parsed.config_dir = base::path_from_utf8(*value);
            // The one option that adds up when repeated; for the other three the last value
            // counts.
            if (arg == "--flavor-dir") parsed.flavor_dirs.push_back(std::move(*value));
            continue;
        }
        if (arg == "--once") {
            parsed.once = true;
            continue;
        }
        // Kept as a word so that the table accepts it only together with "update"; this test must
        // stay ahead of the one that rejects unknown dashes.
        if (arg == "--check") {
            words.push_back(arg);
            continue;
        }
        if (arg.starts_with("-")) return std::unexpected("unknown option " + arg);
        words.push_back(arg);
    }
    // Decided after the loop, so options may stand before, between or after the command's words:
    // "--once run" and "run --once" give the same result.
    if (auto decided = decide_command(words, parsed); !decided) return std::unexpected(decided.error());
    return parsed;
}

std::filesystem::path config_file_path(const std::filesystem::path& config_dir) {
    return config_dir / "companion.json";
}

int cli_main(std::span<const std::string> args, Output& terminal) {
    TerminalOutput output(terminal);
    auto parsed = parse_cli_args(args);
    if (!parsed) {
        output.err(fmt::format("{}\n\n{}\n", parsed.error(), k_usage_text));
        return 2;
    }
    // Answered before the context is opened, so the usage text can be shown even when the settings
    // cannot be loaded.
    if (parsed->command == CliCommand::Help) {
        output.out(k_usage_text);
        return 0;
    }
    auto context = open_app_context(ContextOptions{
        .config_dir = parsed->config_dir,
        .url = parsed->url,
        .wow_dir = parsed->wow_dir,
        .flavor_dirs = parsed->flavor_dirs,
    });
    if (!context) {
        output.err(fmt::format("error: {}\n", context.error()));
        return 1;
    }
    // A settings problem kept in the context is only a warning; the command still runs.
    if (context->settings_problem) output.err(context->settings_problem->warning());
    if (parsed->wow_dir) {
        if (const auto empty = wow_dir_without_install(*context)) {
            output.err(fmt::format("warning: no install found in {}\n", empty->string()));
        }
    }
    // The report matters only to the updater; starting is what confirms an install.
    (void)update_startup_check(context->config_dir);
    // Comes after the startup check on purpose: a program started just to print its version passes
    // that check too.
    if (parsed->command == CliCommand::Version) {
        output.out(fmt::format("brimvale-companion {}\n", client::k_app_version));
        return 0;
    }
    // The notice spans the command and is finished on success and failure alike, before the error
    // line is printed.
    auto notice = start_update_notice(*context, output);
    const auto result = run_command(*parsed, *context, output);
    finish_update_notice(std::move(notice));
    if (!result) {
        // Errors may quote the service ("server returned 400: {code}").
        output.err(fmt::format("error: {}\n", terminal_text(result.error())));
        return 1;
    }
    return 0;
}

}  // namespace brimvale::console
