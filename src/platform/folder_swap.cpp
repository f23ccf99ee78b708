#include "platform/folder_swap.h"

#include <fmt/format.h>

#include "base/file.h"
#include "base/path_text.h"
#include "platform/links.h"

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;

// The tag file of an aside folder: "pending" while it may hold the only copy of the old folder,
// "done" once the new folder is in place and what it holds is only to be deleted.
constexpr std::string_view k_pending_tag = ".swap-pending";
constexpr std::string_view k_done_tag = ".swap-done";
constexpr std::string_view k_tag_text = "Brimvale keeps a replaced addon folder here until it can delete it.\n";
constexpr int k_max_asides = 100;

std::string file_error(std::string_view operation, const fs::path& path, const std::error_code& ec) {
    return fmt::format("{} {}: {}", operation, base::path_to_utf8(path), ec.message());
}

SwapStepHook& step_hook() {
    static SwapStepHook hook;
    return hook;
}

std::error_code step(std::string_view name) {
    const SwapStepHook& hook = step_hook();
    return hook ? hook(name) : std::error_code();
}

std::expected<void, std::error_code> rename_step(std::string_view name, const fs::path& from, const fs::path& to) {
    if (const std::error_code ec = step(name)) return std::unexpected(ec);
    return base::rename_path(from, to);
}

fs::path aside_name(const fs::path& target, int n) {
    fs::path aside = target;
    aside += n == 1 ? std::string(".old") : fmt::format(".old{}", n);
    return aside;
}

std::expected<fs::path, std::string> tag_aside(const fs::path& aside) {
    std::error_code ec = step("tag");
    if (!ec) {
        auto file = base::File::open(aside / k_pending_tag, base::File::Access::Write);
        if (!file) {
            ec = file.error();
        } else if (auto written = file->write_all(k_tag_text); !written) {
            ec = written.error();
        } else if (auto closed = file->close(); !closed) {
            ec = closed.error();
        }
    }
    if (!ec) return aside;
    static_cast<void>(remove_tree(aside));
    return std::unexpected(file_error("create", aside / k_pending_tag, ec));
}

// An empty folder made beside `target` for the old folder to move into, under the first name of
// "<target>.old", "<target>.old2", ... that nothing had, and tagged: a folder the player named
// so is never taken for a leftover of ours.
std::expected<fs::path, std::string> make_aside_folder(const fs::path& target) {
    fs::path aside = aside_name(target, 1);
    std::error_code ec = step("create");
    if (ec) return std::unexpected(file_error("create", aside, ec));
    for (int n = 1; n <= k_max_asides; ++n) {
        aside = aside_name(target, n);
        if (fs::create_directory(aside, ec)) return tag_aside(aside);
        if (path_kind(aside) == PathKind::None) break;
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return std::unexpected(file_error("create", aside, ec));
}

bool is_empty_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::directory_iterator(folder, ec) == fs::directory_iterator() && !ec;
}

// Tagged by a swap, or empty: one cut short before its tag was written holds nothing to lose.
bool is_own_aside(const fs::path& aside) {
    if (path_kind(aside) != PathKind::Directory) return false;
    return path_kind(aside / k_pending_tag) == PathKind::File || path_kind(aside / k_done_tag) == PathKind::File ||
           is_empty_folder(aside);
}

// The old folder goes before the tag, so that what of it cannot be deleted stays known as ours.
std::expected<void, std::error_code> remove_aside(const fs::path& aside, const fs::path& name) {
    if (auto removed = remove_tree(aside / name); !removed) return removed;
    return remove_tree(aside);
}

}  // namespace

std::expected<void, std::string> replace_folder(const fs::path& staging, const fs::path& target) {
    PathKind kind = path_kind(target);
    if (kind == PathKind::Link) {
        // A link goes as a name: moved, Wine would move the folder it leads to.
        if (auto removed = remove_name(target); !removed) {
            return std::unexpected(file_error("remove", target, removed.error()));
        }
        kind = PathKind::None;
    }
    if (kind == PathKind::None) {
        if (auto moved = rename_step("move in", staging, target); !moved) {
            return std::unexpected(file_error("rename", staging, moved.error()));
        }
        return {};
    }
    auto aside = make_aside_folder(target);
    if (!aside) return std::unexpected(aside.error());
    const fs::path old = *aside / target.filename();
    if (auto moved = rename_step("move aside", target, old); !moved) {
        static_cast<void>(remove_tree(*aside));  // only its tag
        return std::unexpected(file_error("rename", target, moved.error()));
    }
    if (auto moved = rename_step("move in", staging, target); !moved) {
        const std::string error = file_error("rename", staging, moved.error());
        // Best effort: the error above is what counts, and an old folder left aside is put back
        // by restore_replaced_folder.
        if (rename_step("put back", old, target)) static_cast<void>(remove_tree(*aside));
        return std::unexpected(error);
    }
    // From here the old folder is only to be deleted, never put back; what of it cannot be
    // deleted stays for remove_swap_leftovers.
    if (!step("untag")) static_cast<void>(base::rename_path(*aside / k_pending_tag, *aside / k_done_tag));
    if (!step("remove")) static_cast<void>(remove_aside(*aside, target.filename()));
    return {};
}

std::expected<bool, std::string> restore_replaced_folder(const fs::path& target) {
    if (path_kind(target) != PathKind::None) return false;
    for (int n = 1; n <= k_max_asides; ++n) {
        const fs::path aside = aside_name(target, n);
        const fs::path old = aside / target.filename();
        if (path_kind(aside) != PathKind::Directory || path_kind(aside / k_pending_tag) != PathKind::File ||
            path_kind(old) != PathKind::Directory) {
            continue;
        }
        if (auto moved = base::rename_path(old, target); !moved) {
            return std::unexpected(file_error("rename", old, moved.error()));
        }
        return true;
    }
    return false;
}

std::vector<std::string> remove_swap_leftovers(const fs::path& target, const fs::path& staging) {
    std::vector<std::string> kept;
    const auto keep_if_failed = [&kept](const fs::path& path, const std::expected<void, std::error_code>& removed) {
        if (!removed) kept.push_back(fmt::format("{}: {}", base::path_to_utf8(path), removed.error().message()));
    };
    keep_if_failed(staging, remove_tree(staging));
    // Until something is at `target` again, an aside folder may hold the only copy of the old one.
    if (path_kind(target) == PathKind::None) return kept;
    for (int n = 1; n <= k_max_asides; ++n) {
        const fs::path aside = aside_name(target, n);
        if (is_own_aside(aside)) keep_if_failed(aside, remove_aside(aside, target.filename()));
    }
    return kept;
}

void set_swap_step_hook(SwapStepHook hook) { step_hook() = std::move(hook); }

}  // namespace brimvale::platform
