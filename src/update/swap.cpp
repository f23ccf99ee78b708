/*
 * Replaces installed executables by renaming, so that the previous ones can be put back.
 * prepare_swap checks the package and clears old copies, run_swap exchanges the files one name
 * after another, and rollback_swap undoes that, either after a failure or when called later. The
 * state between these calls lives in the file names: a ".old" file marks a program that was moved
 * aside. remove_leftovers deletes those marks, and with them the chance to roll back.
 */
#include "update/swap.h"

#include "base/path_text.h"

#include "platform/links.h"
#include "update/extract.h"
#include "update/platform_names.h"

#include <fmt/format.h>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;

// Appends to the whole name instead of replacing the extension: "Brimvale.exe" becomes
// "Brimvale.exe.old".
fs::path sibling(const fs::path& folder, const std::string& name, std::string_view suffix) {
    return folder / (name + std::string(suffix));
}

std::expected<void, std::string> copy_in(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Overwriting lets a ".new" file left by an interrupted swap be replaced instead of blocking
    // this one.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
#ifndef _WIN32
    // A package made on Windows carries no Unix modes: the programs must be runnable.
    if (!ec) {
        fs::permissions(to,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        ec);
    }
#endif
    if (ec) {
        return std::unexpected(fmt::format("copy {}: {}", base::path_to_utf8(to), ec.message()));
    }
    return {};
}

std::expected<void, std::string> swap_one(const ExeSwap& swap, const std::string& name, const LogSink& log) {
    const auto installed = swap.install_dir / name;
    const auto fresh = sibling(swap.install_dir, name, ".new");
    const auto old = sibling(swap.install_dir, name, ".old");
    // The slow step that is most likely to fail, the copy, comes first, while the installed file
    // is still in place. What remains are renames within one folder.
    if (auto copied = copy_in(swap.package_dir / name, fresh); !copied) {
        return copied;
    }
    std::error_code ec;
    if (platform::name_exists(installed)) {
        // Windows refuses to overwrite or delete a running program's file but normally lets it be
        // renamed, so the old file is moved aside first.
        fs::rename(installed, old, ec);
        if (ec) {
            return std::unexpected(fmt::format("rename {} -> .old: {}", base::path_to_utf8(installed), ec.message()));
        }
        log(fmt::format("renamed {} to {}", base::path_to_utf8(installed), base::path_to_utf8(old)));
    }
    // Between the two renames no file has the installed name. If this one fails, run_swap's
    // rollback brings the ".old" file back.
    fs::rename(fresh, installed, ec);
    if (ec) {
        return std::unexpected(fmt::format("move new {} into place: {}", name, ec.message()));
    }
    log(fmt::format("installed new {}", base::path_to_utf8(installed)));
    return {};
}

}  // namespace

std::vector<std::string> executable_names() {
    return {std::string(k_platform_names.desktop_exe), std::string(k_platform_names.console_exe)};
}

std::expected<ExeSwap, std::string> prepare_swap(const fs::path& install_dir, const fs::path& package_dir,
                                                 const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (!is_plain_file(package_dir / name)) {
            return std::unexpected(fmt::format("the update package has no {}", name));
        }
        const auto old = sibling(install_dir, name, ".old");
        // A ".old" file from an earlier update must go: if this swap failed before moving the
        // installed file aside, rollback would take the stale copy for the current program and
        // restore it.
        if (!platform::name_exists(old)) {
            continue;
        }
        if (auto removed = platform::remove_name(old); !removed) {
            return std::unexpected(
                fmt::format("cannot remove leftover {}: {}", base::path_to_utf8(old), removed.error().message()));
        }
    }
    return ExeSwap{install_dir, package_dir, names};
}

std::expected<void, std::string> run_swap(const ExeSwap& swap, const LogSink& log) {
    for (std::size_t i = 0; i < swap.names.size(); ++i) {
        const auto& name = swap.names[i];
        auto swapped = swap_one(swap, name, log);
        if (swapped) {
            continue;
        }
        std::error_code ignored;
        // Rollback does not look at ".new" files, so the one from the failed step is removed here.
        // It may not exist, hence the ignored error.
        fs::remove(sibling(swap.install_dir, name, ".new"), ignored);
        log(fmt::format("swap failed at {}: {}; rolling back", name, swapped.error()));
        ExeSwap done = swap;
        // The failed name is included because its installed file may already have been moved to
        // ".old". If the second of two names fails, i is 1 and both are rolled back; names after
        // the failed one were not touched.
        done.names.resize(i + 1);
        rollback_swap(done, log);
        // The caller gets the error of the swap itself; what rollback could not restore is found
        // only in the log.
        return swapped;
    }
    return {};
}

std::vector<std::string> rollback_swap(const ExeSwap& swap, const LogSink& log) {
    std::vector<std::string> restored;
    for (const auto& name : swap.names) {
        const auto installed = swap.install_dir / name;
        const auto old = sibling(swap.install_dir, name, ".old");
        // A missing ".old" file means there is nothing to put back, so the installed file must not
        // be removed.
        if (!platform::name_exists(old)) {
            continue;  // never moved aside
        }
        // The second test holds when the deletion failed, as it does on Windows for a program that
        // is still running.
        if (platform::name_exists(installed) && !platform::remove_name(installed)) {
            // Moving it aside is enough for the previous file to come back.
            std::error_code ignored;
            fs::rename(installed, sibling(swap.install_dir, name, ".failed"), ignored);
        }
        std::error_code ec;
        fs::rename(old, installed, ec);
        if (ec) {
            log(fmt::format("ROLLBACK FAILED for {}: {} (the previous version is at {})", base::path_to_utf8(installed),
                            ec.message(), base::path_to_utf8(old)));
            // The other names are still worth restoring. This one is left out of the result, and
            // its ".old" file stays on disk.
            continue;
        }
        log(fmt::format("rolled back {}", base::path_to_utf8(installed)));
        restored.push_back(name);
    }
    return restored;
}

std::vector<fs::path> remove_leftovers(const fs::path& install_dir, const std::vector<std::string>& names) {
    std::vector<fs::path> deleted;
    for (const auto& name : names) {
        // Call this only once a rollback is no longer wanted, since ".old" is the sole copy of the
        // previous program that the swap keeps.
        for (const auto suffix : {".old", ".failed"}) {
            const auto leftover = sibling(install_dir, name, suffix);
            // A leftover that cannot be deleted now is tried again at the next start.
            if (is_plain_file(leftover) && platform::remove_name(leftover)) {
                deleted.push_back(leftover);
            }
        }
    }
    return deleted;
}

}  // namespace brimvale::update
