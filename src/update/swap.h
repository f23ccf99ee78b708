#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "update/log.h"

namespace brimvale::update {

/// One prepared replacement of the installed executables by those of an extracted package.
struct ExeSwap {
    std::filesystem::path install_dir;
    std::filesystem::path package_dir;
    /// Executable file names, in swap order.
    std::vector<std::string> names;
};

/// Both programs of this platform, desktop first: the order of every swap.
[[nodiscard]] std::vector<std::string> executable_names();

/// Checks that the package holds every name as a regular file and deletes stale ".old" copies
/// from the install folder. Touches nothing else.
[[nodiscard]] std::expected<ExeSwap, std::string> prepare_swap(const std::filesystem::path& install_dir,
                                                               const std::filesystem::path& package_dir,
                                                               const std::vector<std::string>& names);

/// Per name: copy in as ".new", move the installed file to ".old", move ".new" into place.
/// On the first failure the names handled so far are rolled back and that step's message is
/// returned. After success the ".old" files stay for a later rollback.
[[nodiscard]] std::expected<void, std::string> run_swap(const ExeSwap& swap, const LogSink& log);

/// Puts each name's ".old" file back (an installed file that cannot be deleted is moved to
/// ".failed"); never stops early. Gives the names put back.
std::vector<std::string> rollback_swap(const ExeSwap& swap, const LogSink& log);

/// Deletes the ".old" and ".failed" files of each name that are regular files. Gives the
/// paths deleted.
std::vector<std::filesystem::path> remove_leftovers(const std::filesystem::path& install_dir,
                                                    const std::vector<std::string>& names);

}  // namespace brimvale::update
