#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::platform {

/// Windows takes both '\' and '/' as separators.
[[nodiscard]] constexpr bool is_path_separator(char c) { return c == '\\' || c == '/'; }

/// A path text read the way Windows reads it, as the game, its launcher and the registry write
/// them: either separator, a drive letter in either case, trailing separators meaningless.
struct WindowsPath {
    /// The drive letter, upper case, when the text starts with a letter and ':'.
    std::optional<char> drive;
    /// Starts with two separators ("\\server\share").
    bool unc = false;
    /// A separator follows the drive (or starts the text).
    bool rooted = false;
    /// The names between separators; empty names and "." are left out, ".." is kept.
    std::vector<std::string> components;

    /// The path written anew: '\' between names when it has a drive or is UNC, else '/', the
    /// separator of the system's own paths.
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const WindowsPath&, const WindowsPath&) = default;
};

[[nodiscard]] WindowsPath parse_windows_path(std::string_view text);

/// The drive letter (upper case) of a text that starts with "X:".
[[nodiscard]] std::optional<char> drive_letter(std::string_view text);

/// Equal as paths: name by name with their letter case, the drive letter in any case, either
/// separator, trailing separators ignored.
[[nodiscard]] bool same_windows_path(std::string_view a, std::string_view b);

/// `base` followed by `part`, with the separator `base` already uses.
[[nodiscard]] std::string join_windows_path(std::string_view base, std::string_view part);

}  // namespace brimvale::platform
