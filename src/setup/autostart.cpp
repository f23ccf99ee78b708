/*
 * Builds, reads, writes and deletes the per-user registry value that starts the program at
 * sign-in. The overloads that take a registry do the work; those without one open the system's
 * registry for a single call and pass it on. Setting the value checks the paths before it builds
 * and stores the command.
 */
#include "setup/autostart.h"

#include "base/path_text.h"

#include <fmt/format.h>

namespace brimvale::setup {
namespace {

std::unique_ptr<platform::Registry> system_registry() {
    return platform::open_system_registry(platform::SystemEnvironment{});
}

/// `path` in double quotes. Backslashes before the closing quote are doubled: Windows reads
/// "D:\cfg\" as an escaped quote otherwise.
std::string quoted(const std::filesystem::path& path) {
    std::string text = base::path_to_utf8(path);
    const std::size_t kept = text.find_last_not_of('\\') + 1;
    text.append(text.size() - kept, '\\');
    return '"' + text + '"';
}

}  // namespace

// Double quotes inside a path are not escaped here, so callers must rule them out first, as
// set_autostart does.
std::string autostart_command(const std::filesystem::path& executable,
                              const std::optional<std::filesystem::path>& config_dir) {
    std::string command = quoted(executable) + " --tray";
    if (config_dir) command += " --config-dir " + quoted(*config_dir);
    return command;
}

std::optional<std::string> read_autostart_command(const platform::Registry& registry) {
    return registry.read_string(platform::RegistryHive::CurrentUser, platform::k_run_key, k_autostart_value);
}

// The temporary registry lives until the end of the full expression, so it is still open while the
// value is read.
std::optional<std::string> read_autostart_command() { return read_autostart_command(*system_registry()); }

std::expected<void, std::string> set_autostart(platform::Registry& registry,
                                               const std::optional<std::filesystem::path>& executable,
                                               const std::optional<std::filesystem::path>& config_dir) {
    // Without an executable the settings folder is ignored.
    if (!executable) {
        return registry.delete_value(platform::RegistryHive::CurrentUser, platform::k_run_key, k_autostart_value);
    }
    // A quote inside a quoted argument would end it early: the entry would start something else.
    for (const auto* path : {&*executable, config_dir ? &*config_dir : nullptr}) {
        // A missing settings folder stands in the list as a null pointer. The check comes before
        // the write, so a refused call leaves an existing value as it was.
        if (path != nullptr && base::path_to_utf8(*path).find('"') != std::string::npos) {
            return std::unexpected(
                fmt::format("cannot start {} at login: its path holds a double quote", base::path_to_utf8(*path)));
        }
    }
    return registry.write_string(platform::RegistryHive::CurrentUser, platform::k_run_key, k_autostart_value,
                                 autostart_command(*executable, config_dir));
}

std::expected<void, std::string> set_autostart(const std::optional<std::filesystem::path>& executable,
                                               const std::optional<std::filesystem::path>& config_dir) {
    return set_autostart(*system_registry(), executable, config_dir);
}

// The command itself is not compared, so a value that starts a different executable also counts as
// enabled.
bool autostart_enabled(const platform::Registry& registry) { return read_autostart_command(registry).has_value(); }

bool autostart_enabled() { return autostart_enabled(*system_registry()); }

}  // namespace brimvale::setup
