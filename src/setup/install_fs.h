#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brimvale::setup {

/// The file-system reads of install detection. Every operation answers "no" or "nothing" on
/// any error instead of failing.
class InstallFs {
public:
    virtual ~InstallFs() = default;
    /// An existing directory, links followed.
    [[nodiscard]] virtual bool is_dir(const std::filesystem::path& path) const = 0;
    /// An existing file that is not a directory, links followed.
    [[nodiscard]] virtual bool is_file(const std::filesystem::path& path) const = 0;
    /// The whole file.
    [[nodiscard]] virtual std::optional<std::string> read(const std::filesystem::path& path) const = 0;
    /// The full path of every entry, in the order the system lists them; entries that cannot be
    /// read are skipped, and a directory that cannot be listed gives none.
    [[nodiscard]] virtual std::vector<std::filesystem::path> read_dir(const std::filesystem::path& path) const = 0;
    /// The folder `path` names with every link and junction resolved, so that two paths to one
    /// folder compare equal; none when it cannot be resolved.
    [[nodiscard]] virtual std::optional<std::filesystem::path> real_folder(const std::filesystem::path& path) const = 0;
};

/// The real file system.
class SystemInstallFs final : public InstallFs {
public:
    /// The longest file `read` takes: room enough for the launcher's "Battle.net.config" and
    /// "product.db", which are tens of kilobytes.
    static constexpr std::size_t k_max_launcher_file_bytes = 4 * 1024 * 1024;

    [[nodiscard]] bool is_dir(const std::filesystem::path& path) const override;
    [[nodiscard]] bool is_file(const std::filesystem::path& path) const override;
    /// Nothing for what is not a regular file (a pipe, a device) or is longer than
    /// k_max_launcher_file_bytes.
    [[nodiscard]] std::optional<std::string> read(const std::filesystem::path& path) const override;
    [[nodiscard]] std::vector<std::filesystem::path> read_dir(const std::filesystem::path& path) const override;
    [[nodiscard]] std::optional<std::filesystem::path> real_folder(const std::filesystem::path& path) const override;
};

/// A file tree held in memory, for tests. Adding an entry adds its missing parent folders;
/// folders list their entries in the order they were added.
class MemoryInstallFs final : public InstallFs {
public:
    void add_dir(const std::filesystem::path& path);
    void add_file(const std::filesystem::path& path, std::string contents = {});

    [[nodiscard]] bool is_dir(const std::filesystem::path& path) const override;
    [[nodiscard]] bool is_file(const std::filesystem::path& path) const override;
    [[nodiscard]] std::optional<std::string> read(const std::filesystem::path& path) const override;
    [[nodiscard]] std::vector<std::filesystem::path> read_dir(const std::filesystem::path& path) const override;
    /// The path itself when it is a folder: the tree holds no links.
    [[nodiscard]] std::optional<std::filesystem::path> real_folder(const std::filesystem::path& path) const override;

private:
    void add_entry(const std::filesystem::path& path);

    std::map<std::filesystem::path, std::vector<std::filesystem::path>> m_dirs;
    std::map<std::filesystem::path, std::string> m_files;
};

}  // namespace brimvale::setup
