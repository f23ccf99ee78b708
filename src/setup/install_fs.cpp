/*
 * Answers the file questions of install detection in two ways: from the real disk, with errors
 * turned into "no" or "nothing", and from two maps in memory. In the memory tree, add_dir and
 * add_file both pass through add_entry, which lists a path in its parent and creates missing
 * parents up to the root. That keeps is_dir and read_dir in agreement.
 */
#include "setup/install_fs.h"

#include <algorithm>
#include <system_error>

#include "base/atomic_file.h"
#include "base/folder_listing.h"
#include "platform/links.h"

namespace brimvale::setup {

bool SystemInstallFs::is_dir(const std::filesystem::path& path) const {
    // The error_code overload does not throw on a file-system error; the answer is then false.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool SystemInstallFs::is_file(const std::filesystem::path& path) const {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A missing path is not a directory either, so existence has to be tested as well.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::optional<std::string> SystemInstallFs::read(const std::filesystem::path& path) const {
    auto data = base::read_file_limited(path, k_max_launcher_file_bytes);
    if (!data) {
        return std::nullopt;
    }
    return std::move(*data);
}

std::vector<std::filesystem::path> SystemInstallFs::read_dir(const std::filesystem::path& path) const {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : base::list_folder(path)) entries.push_back(entry.path());
    return entries;
}

std::optional<std::filesystem::path> SystemInstallFs::real_folder(const std::filesystem::path& path) const {
    return platform::resolved_path(path);
}

void MemoryInstallFs::add_entry(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    // Ends the climb: a single relative name has an empty parent, and a root is its own parent.
    if (parent.empty() || parent == path) {
        return;
    }
    add_dir(parent);
    auto& entries = m_dirs[parent];
    // Adding the same file again replaces its contents but must not list it twice.
    if (std::find(entries.begin(), entries.end(), path) == entries.end()) {
        entries.push_back(path);
    }
}

void MemoryInstallFs::add_dir(const std::filesystem::path& path) {
    if (m_dirs.contains(path)) {
        return;
    }
    // The bare subscript inserts an empty listing, which is what makes is_dir true for a folder
    // without entries.
    m_dirs[path];
    add_entry(path);
}

void MemoryInstallFs::add_file(const std::filesystem::path& path, std::string contents) {
    m_files[path] = std::move(contents);
    add_entry(path);
}

bool MemoryInstallFs::is_dir(const std::filesystem::path& path) const { return m_dirs.contains(path); }

bool MemoryInstallFs::is_file(const std::filesystem::path& path) const { return m_files.contains(path); }

std::optional<std::string> MemoryInstallFs::read(const std::filesystem::path& path) const {
    auto it = m_files.find(path);
    if (it == m_files.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::filesystem::path> MemoryInstallFs::read_dir(const std::filesystem::path& path) const {
    auto it = m_dirs.find(path);
    if (it == m_dirs.end()) {
        return {};
    }
    return it->second;
}

std::optional<std::filesystem::path> MemoryInstallFs::real_folder(const std::filesystem::path& path) const {
    if (!is_dir(path)) return std::nullopt;
    return path;
}

}  // namespace brimvale::setup
