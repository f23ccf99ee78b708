/*
 * Serves registry calls on Linux from two places: the per-user Run key maps to desktop entries in
 * the autostart folder, and other reads go to the Wine prefix's registry files. Those reads pass
 * through one process-wide cache of RegFileIndex objects, checked against the file's size and time
 * at each call. Writes and deletes first ask writable_dir, which refuses keys other than the Run
 * key.
 */
#include "platform/registry.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/ascii.h"
#include "base/atomic_file.h"
#include "platform/desktop_entry.h"
#include "platform/known_folders.h"
#include "platform/reg_file.h"
#include "platform/wine.h"

namespace brimvale::platform {
namespace {

bool is_run_key(RegistryHive hive, std::string_view key) {
    // The hive counts too: the same path under HKLM is an ordinary key, read from "system.reg".
    return hive == RegistryHive::CurrentUser && base::equals_ignoring_ascii_case(key, k_run_key);
}

/// The registry files read so far, each kept while its size and modification time stay the
/// same: detection asks for a few values many times a minute, and a prefix's "system.reg" runs
/// to megabytes. Shared by every registry object of the process.
class RegFileCache {
public:
    /// None when the file cannot be read.
    [[nodiscard]] std::shared_ptr<const RegFileIndex> get(const std::filesystem::path& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // Skipped after a failed size query, so that `ec` still holds that failure for the check
        // below.
        const auto time = ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(path, ec);
        std::lock_guard lock(m_mutex);
        if (ec) {
            // A file that cannot be examined loses its entry, and the next successful call reads
            // it afresh.
            m_files.erase(path);
            return nullptr;
        }
        if (const auto kept = m_files.find(path);
            kept != m_files.end() && kept->second.size == size && kept->second.time == time) {
            return kept->second.index;
        }
        // Read under the lock: two threads asking at once read the file once. A change during
        // the read shows as a new time at the next call.
        auto read = RegFileIndex::of_file(path);
        // An outdated entry may remain here, but it is used again only if the file's size and time
        // match it once more.
        if (!read) return nullptr;
        auto index = std::make_shared<const RegFileIndex>(std::move(*read));
        // Replacing an entry does not disturb a caller still searching the old index, whose shared
        // pointer keeps it alive outside the lock.
        m_files[path] = File{size, time, index};
        return index;
    }

private:
    struct File {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
        std::shared_ptr<const RegFileIndex> index;
    };
    std::mutex m_mutex;
    std::map<std::filesystem::path, File> m_files;
};

RegFileCache& reg_file_cache() {
    static RegFileCache cache;
    return cache;
}

class LinuxRegistry final : public Registry {
public:
    explicit LinuxRegistry(LinuxRegistryPaths paths) : m_paths(std::move(paths)) {}

    std::optional<std::string> read_string(RegistryHive hive, std::string_view key,
                                           std::string_view value) const override {
        // Tested before the prefix, so Run values come from the autostart folder even when
        // "user.reg" has that key, and work without a prefix.
        if (is_run_key(hive, key)) {
            if (!m_paths.autostart_dir) return std::nullopt;
            return read_desktop_entry_command(*m_paths.autostart_dir / desktop_entry_file_name(value));
        }
        if (!m_paths.wine_prefix) return std::nullopt;
        const char* file = hive == RegistryHive::LocalMachine ? "system.reg" : "user.reg";
        const auto index = reg_file_cache().get(*m_paths.wine_prefix / file);
        if (!index) return std::nullopt;
        auto found = index->find(key, value);
        if (!found) return std::nullopt;
        // Empty for a value that is not a string, which the caller sees as no value.
        return found->text;
    }

    std::expected<void, std::string> write_string(RegistryHive hive, std::string_view key, std::string_view value,
                                                  std::string_view data) override {
        auto dir = writable_dir(hive, key);
        if (!dir) return std::unexpected(dir.error());
        return write_desktop_entry(*dir / desktop_entry_file_name(value), value, data);
    }

    std::expected<void, std::string> delete_value(RegistryHive hive, std::string_view key,
                                                  std::string_view value) override {
        auto dir = writable_dir(hive, key);
        if (!dir) return std::unexpected(dir.error());
        return remove_desktop_entry(*dir / desktop_entry_file_name(value));
    }

private:
    // The shared gate of write_string and delete_value: the key is checked first, then whether
    // there is an autostart folder.
    std::expected<std::filesystem::path, std::string> writable_dir(RegistryHive hive, std::string_view key) const {
        if (!is_run_key(hive, key)) {
            return std::unexpected(std::string("Access is denied."));
        }
        if (!m_paths.autostart_dir) {
            return std::unexpected(std::string("No home folder for the autostart entries."));
        }
        return *m_paths.autostart_dir;
    }

    LinuxRegistryPaths m_paths;
};

}  // namespace

std::unique_ptr<Registry> make_linux_registry(LinuxRegistryPaths paths) {
    return std::make_unique<LinuxRegistry>(std::move(paths));
}

std::unique_ptr<Registry> open_system_registry(const Environment& env) {
    // Both folders are worked out once, here; the registry keeps them, so a later change of the
    // environment needs a new object.
    return make_linux_registry({wine_prefix(env), autostart_dir(env)});
}

}  // namespace brimvale::platform
