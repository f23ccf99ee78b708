/*
 * Answers what a name is, removes it and resolves it with POSIX calls; only resolved_path follows
 * a link at the end of the path.
 */
#include "platform/links.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace brimvale::platform {

PathKind path_kind(const std::filesystem::path& path) {
    struct stat facts {};
    // Every lstat failure counts as None, not just a missing name.
    if (lstat(path.c_str(), &facts) != 0) return PathKind::None;
    if (S_ISLNK(facts.st_mode)) return PathKind::Link;
    if (S_ISDIR(facts.st_mode)) return PathKind::Directory;
    return S_ISREG(facts.st_mode) ? PathKind::File : PathKind::Other;
}

bool is_unremovable_link(const std::filesystem::path&) { return false; }

std::expected<void, std::error_code> remove_name(const std::filesystem::path& path) {
    // remove() unlinks a link itself and takes an empty folder with rmdir.
    if (std::remove(path.c_str()) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it is copied and then
    // freed here.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::filesystem::path out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace brimvale::platform
