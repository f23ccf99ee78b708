#include "setup/autostart.h"

#include "base/path_text.h"

#include <fmt/format.h>

namespace brimvale::setup {
namespace {

std::unique_ptr<platform::Registry> system_registry() {
    return platform::open_system_registry(platform::SystemEnvironment{});
}

}  // namespace

std::string autostart_command(const std::filesystem::path& executable) {
    return fmt::format("\"{}\" --tray", base::path_to_utf8(executable));
}

std::optional<std::string> read_autostart_command(const platform::Registry& registry) {
    return registry.read_string(platform::RegistryHive::CurrentUser, platform::k_run_key, k_autostart_value);
}

std::optional<std::string> read_autostart_command() { return read_autostart_command(*system_registry()); }

std::expected<void, std::string> set_autostart(platform::Registry& registry,
                                               const std::optional<std::filesystem::path>& executable) {
    if (!executable) {
        return registry.delete_value(platform::RegistryHive::CurrentUser, platform::k_run_key, k_autostart_value);
    }
    return registry.write_string(platform::RegistryHive::CurrentUser, platform::k_run_key, k_autostart_value,
                                 autostart_command(*executable));
}

std::expected<void, std::string> set_autostart(const std::optional<std::filesystem::path>& executable) {
    return set_autostart(*system_registry(), executable);
}

bool autostart_enabled(const platform::Registry& registry) { return read_autostart_command(registry).has_value(); }

bool autostart_enabled() { return autostart_enabled(*system_registry()); }

}  // namespace brimvale::setup
