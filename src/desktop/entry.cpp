/*
 * Turns the command line into DesktopArgs, works out which path a login entry should start, and
 * builds the context options. The parser searches the arguments afresh for each option, so the
 * options may come in any order and unknown ones drop out. started_program prefers the path as
 * typed, but accepts it only when it leads to the running executable.
 */
#include "desktop/entry.h"
#include "base/path_text.h"

#include <algorithm>
#include <string_view>

namespace brimvale::desktop {
namespace {

std::optional<std::string> option_value(std::span<const std::string> args, std::string_view option) {
    const auto it = std::ranges::find(args, option);
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return *(it + 1);
}

bool has_flag(std::span<const std::string> args, std::string_view flag) {
    return std::ranges::find(args, flag) != args.end();
}

}  // namespace

DesktopArgs parse_desktop_args(std::span<const std::string> args) {
    // The program's path is never an option.
    const auto options = args.empty() ? args : args.subspan(1);
    DesktopArgs parsed;
    parsed.tray = has_flag(options, "--tray");
    if (auto dir = option_value(options, "--config-dir")) parsed.config_dir = base::path_from_utf8(*dir);
    parsed.after_update = has_flag(options, "--after-update");
    parsed.url = option_value(options, "--url");
    return parsed;
}

std::filesystem::path started_program(std::string_view argv0, const std::filesystem::path& cwd,
                                      std::string_view path_list, const std::filesystem::path& running) {
    namespace fs = std::filesystem;
    // equivalent follows links, so a link to the executable passes; a file system error rejects
    // the candidate instead of throwing.
    const auto is_running = [&](const fs::path& candidate) {
        std::error_code ec;
        return fs::is_regular_file(candidate, ec) && fs::equivalent(candidate, running, ec) && !ec;
    };
    if (argv0.empty()) return running;
    if (argv0.find('/') != std::string_view::npos) {
        // An absolute argv0 replaces cwd in this join.
        const fs::path candidate = (cwd / fs::path(argv0)).lexically_normal();
        return is_running(candidate) ? candidate : running;
    }
    while (!path_list.empty()) {
        // Without a further colon, the rest is the last folder. For "/usr/bin:/bin" end is 8,
        // leaving "/bin"; then end is 4 and the clamp below empties the list, which ends the loop.
        const std::size_t end = std::min(path_list.find(':'), path_list.size());
        const std::string_view folder = path_list.substr(0, end);
        path_list.remove_prefix(std::min(end + 1, path_list.size()));
        // An empty entry is the current folder, which a login entry must not depend on.
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / fs::path(argv0);
        if (candidate.is_absolute() && is_running(candidate)) return candidate.lexically_normal();
    }
    return running;
}

companion::ContextOptions desktop_context_options(const std::optional<std::filesystem::path>& config_dir) {
    return companion::ContextOptions{.config_dir = config_dir};
}

}  // namespace brimvale::desktop
