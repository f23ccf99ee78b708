/*
 * Works out the per-user folders from an Environment passed in, with the password database as the
 * last resort for home. The XDG folders share xdg_dir, autostart_dir builds on the roaming folder,
 * and the overloads without a parameter pass a SystemEnvironment to the same code.
 */
#include "platform/known_folders.h"

#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace brimvale::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const Environment& env, const char* name) {
    auto value = env.get(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path(*value);
    // The XDG rules ignore relative values.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// The variable names the folder itself, while below_home is added only to the fallback:
// XDG_DATA_HOME=/data gives /data, and without it a home of /home/u gives /home/u/.local/share.
std::optional<std::filesystem::path> xdg_dir(const Environment& env, const char* name,
                                             const std::filesystem::path& below_home) {
    if (auto dir = absolute_env(env, name)) return dir;
    if (auto home = home_dir(env)) return *home / below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir(const Environment& env) {
    if (auto home = absolute_env(env, "HOME")) return home;
    // Reached when HOME is unset, empty or relative. The entry is static storage, hence the copy
    // into a path.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
        return std::filesystem::path(pw->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> roaming_app_data_dir(const Environment& env) {
    return xdg_dir(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data_dir(const Environment& env) {
    return xdg_dir(env, "XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> autostart_dir(const Environment& env) {
    if (auto config = roaming_app_data_dir(env)) return *config / "autostart";
    return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() { return home_dir(SystemEnvironment{}); }

std::optional<std::filesystem::path> roaming_app_data_dir() { return roaming_app_data_dir(SystemEnvironment{}); }

std::optional<std::filesystem::path> local_app_data_dir() { return local_app_data_dir(SystemEnvironment{}); }

}  // namespace brimvale::platform
