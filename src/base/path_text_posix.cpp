/*
 * Passes path bytes through without conversion and completes relative paths with the standard
 * library.
 */
#include "base/path_text.h"

#include <system_error>

namespace brimvale::base {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::string path_to_generic_utf8(const std::filesystem::path& path) { return path.generic_string(); }

std::optional<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    // Links are not looked up: "/a/link/../b" becomes "/a/b" wherever link points.
    return absolute.lexically_normal();
}

}  // namespace brimvale::base
