/*
 * Deletes a path depth first, using path_kind so that it descends only into real folders and never
 * through a link.
 */
#include "platform/links.h"

namespace brimvale::platform {

std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path) {
    const PathKind kind = path_kind(path);
    if (kind == PathKind::None) return {};
    if (kind == PathKind::Directory) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            if (auto removed = remove_tree(it->path()); !removed) return removed;
        }
        if (ec) return std::unexpected(ec);
    }
    // A folder is empty by now, as remove_name needs.
    return remove_name(path);
}

}  // namespace brimvale::platform
