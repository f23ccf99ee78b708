#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::base {

/// The path that UTF-8 text names. On Windows the text is turned into UTF-16 (ill-formed
/// bytes become U+FFFD); elsewhere its bytes are the path as they are.
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

/// A path as UTF-8 text: on Windows from its UTF-16 (an unpaired surrogate becomes U+FFFD);
/// elsewhere its bytes as they are.
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

/// As path_to_utf8, with '/' between the names on every system.
[[nodiscard]] std::string path_to_generic_utf8(const std::filesystem::path& path);

/// `path` made absolute against the working folder, "." and ".." taken out by name. On Windows
/// as the system completes a path: a share ("\\server\share\...") stays on its server, and a
/// "\\?\" path comes back as it is. No value when the working folder cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> absolute_path(const std::filesystem::path& path);

}  // namespace brimvale::base
