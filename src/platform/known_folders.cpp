/*
 * Finds the user's home and configuration folders from the process environment; home falls back to
 * the password database, and the configuration folder falls back to home.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace brimvale::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    // A value such as "conf" is dropped like an unset one, so the caller goes on to its fallback.
    std::filesystem::path path(value);
    // The XDG rules ignore relative values.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    // getpwuid returns static storage that a later call may overwrite, so the text is copied at
    // once.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
        return std::filesystem::path(pw->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
    if (auto config = absolute_env("XDG_CONFIG_HOME")) return config;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

}  // namespace brimvale::platform
