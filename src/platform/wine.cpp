/*
 * Finds folders of a Wine prefix from environment variables and the layout under "drive_c". Each
 * lookup builds a candidate path and passes it through the same directory check, so a returned
 * path was an existing directory at the time of the call.
 */
#include "platform/wine.h"

#include <system_error>

#include "platform/known_folders.h"

namespace brimvale::platform {
namespace {

std::optional<std::filesystem::path> existing_dir(std::filesystem::path path) {
    // The error_code overload does not throw; a failed query gives false and so ends as no value.
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::filesystem::path> wine_prefix(const Environment& env) {
    if (auto prefix = non_empty(env.get("WINEPREFIX"))) {
        // A non-empty WINEPREFIX decides alone: if its folder is missing, the result is no value,
        // not the one in the home folder.
        return existing_dir(*prefix);
    }
    if (auto home = home_dir(env)) {
        return existing_dir(*home / ".wine");
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> wine_roaming_app_data(const std::filesystem::path& prefix,
                                                           const Environment& env) {
    auto user = non_empty(env.get("USER"));
    if (!user) {
        user = non_empty(env.get("LOGNAME"));
    }
    if (!user) {
        return std::nullopt;
    }
    const std::filesystem::path profile = prefix / "drive_c" / "users" / *user;
    if (auto roaming = existing_dir(profile / "AppData" / "Roaming")) {
        return roaming;
    }
    return existing_dir(profile / "Application Data");
}

std::optional<std::filesystem::path> wine_program_data(const std::filesystem::path& prefix) {
    return existing_dir(prefix / "drive_c" / "ProgramData");
}

}  // namespace brimvale::platform
