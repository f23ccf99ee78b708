#include "platform/folder_swap.h"

#include <system_error>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path_text.h"
#include "platform/links.h"

namespace brimvale::platform {
namespace {

std::string file_error(std::string_view operation, const std::filesystem::path& path, const std::error_code& ec) {
    return fmt::format("{} {}: {}", operation, base::path_to_utf8(path), ec.message());
}

// An empty folder made beside `target` for the old folder to move into, under the first name of
// "<target>.old", "<target>.old2", ... that nothing had: a folder the player named so is never
// taken for a leftover of ours.
std::expected<std::filesystem::path, std::string> make_aside_folder(const std::filesystem::path& target) {
    std::filesystem::path aside;
    std::error_code ec;
    for (int n = 1; n <= 100; ++n) {
        aside = target;
        aside += n == 1 ? std::string(".old") : fmt::format(".old{}", n);
        if (std::filesystem::create_directory(aside, ec)) return aside;
        if (path_kind(aside) == PathKind::None) break;
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return std::unexpected(file_error("create", aside, ec));
}

}  // namespace

std::expected<void, std::string> replace_folder(const std::filesystem::path& staging,
                                                const std::filesystem::path& target) {
    PathKind kind = path_kind(target);
    if (kind == PathKind::Link) {
        // A link goes as a name: moved, Wine would move the folder it leads to.
        if (auto removed = remove_name(target); !removed) {
            return std::unexpected(file_error("remove", target, removed.error()));
        }
        kind = PathKind::None;
    }
    if (kind == PathKind::None) {
        if (auto moved = base::rename_path(staging, target); !moved) {
            return std::unexpected(file_error("rename", staging, moved.error()));
        }
        return {};
    }
    auto aside = make_aside_folder(target);
    if (!aside) return std::unexpected(aside.error());
    const std::filesystem::path old = *aside / target.filename();
    if (auto moved = base::rename_path(target, old); !moved) {
        static_cast<void>(remove_name(*aside));
        return std::unexpected(file_error("rename", target, moved.error()));
    }
    if (auto moved = base::rename_path(staging, target); !moved) {
        const std::string error = file_error("rename", staging, moved.error());
        // Best effort: the error above is what counts.
        if (base::rename_path(old, target)) static_cast<void>(remove_name(*aside));
        return std::unexpected(error);
    }
    // The new folder is in place; what of the old one cannot be deleted stays in its own folder.
    static_cast<void>(remove_tree(*aside));
    return {};
}

}  // namespace brimvale::platform
