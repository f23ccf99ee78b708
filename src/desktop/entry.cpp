#include "desktop/entry.h"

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
    if (auto dir = option_value(options, "--config-dir")) parsed.config_dir = std::filesystem::path(*dir);
    parsed.after_update = has_flag(options, "--after-update");
    parsed.url = option_value(options, "--url");
    return parsed;
}

companion::ContextOptions desktop_context_options(const std::optional<std::filesystem::path>& config_dir) {
    return companion::ContextOptions{.config_dir = config_dir};
}

}  // namespace brimvale::desktop
