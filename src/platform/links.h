#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace brimvale::platform {

/// What a path names itself; a link is not followed.
enum class PathKind {
    /// Nothing.
    None,
    /// A symbolic link; on Windows a reparse point whose tag marks a name surrogate (a symbolic
    /// link or a junction), or one whose tag cannot be read, and a name that its folder holds
    /// but whose attributes cannot be read (Wine's link that leads nowhere).
    Link,
    Directory,
    /// A regular file; on Windows any other entry.
    File,
    /// A device, pipe or socket.
    Other,
};

/// The kind of `path` itself. On Linux from `lstat`; on Windows from the path's own attributes
/// and reparse tag, since std::filesystem::symlink_status follows links there.
[[nodiscard]] PathKind path_kind(const std::filesystem::path& path);

#ifdef _WIN32
/// What path_kind decides on Windows from an entry's attributes and, for a reparse point, its
/// reparse tag (0 where none could be read).
[[nodiscard]] PathKind path_kind_of(std::uint32_t attributes, std::uint32_t reparse_tag);
#endif

[[nodiscard]] inline bool is_link(const std::filesystem::path& path) { return path_kind(path) == PathKind::Link; }

/// Whether `path` names anything itself, a link that leads nowhere included.
[[nodiscard]] inline bool name_exists(const std::filesystem::path& path) { return path_kind(path) != PathKind::None; }

/// Removes one name: a file, an empty folder or a link, never what a link leads to. On Windows
/// a link goes only when the handle opened on it shows the link itself; a system that opens the
/// link's target instead (Wine does) makes it fail with ERROR_CANT_RESOLVE_FILENAME.
[[nodiscard]] std::expected<void, std::error_code> remove_name(const std::filesystem::path& path);

/// A link that `remove_name` cannot take as a link here: never on Linux; on Windows a link whose
/// own handle shows what it leads to instead (Wine's do), or that cannot be opened at all.
[[nodiscard]] bool is_unremovable_link(const std::filesystem::path& path);

/// Removes `path` with everything below it, following no link anywhere: a link, at the top or
/// inside, is removed as a name and what it leads to stays. Nothing at `path` is success. The
/// first failure stops the removal, with what was removed so far gone.
[[nodiscard]] std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);

/// The path of what `path` names with every link and junction on the way resolved, so that two
/// paths to one folder give the same text: `realpath` on Linux; on Windows the final path of a
/// handle opened on it (in its "\\?\" form). None when it cannot be resolved (nothing there).
[[nodiscard]] std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

}  // namespace brimvale::platform
