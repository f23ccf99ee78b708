#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brimvale::platform {

/// Called on the watcher's own thread once for every change it sees.
using ChangeHandler = std::function<void()>;

/// Change notification for folders, each without its subfolders. Files created, changed,
/// moved or removed all count alike. The handler runs on a thread of the watcher's own, which
/// ends when the watcher is destroyed.
class DirWatcher {
public:
    virtual ~DirWatcher() = default;
    /// Starts watching `dir` (not its subfolders). The error is the system's message.
    [[nodiscard]] virtual std::expected<void, std::string> watch(const std::filesystem::path& dir) = 0;
};

/// The system's watcher (ReadDirectoryChangesW on Windows, inotify on Linux). The error is the
/// system's message.
[[nodiscard]] std::expected<std::unique_ptr<DirWatcher>, std::string> open_dir_watcher(ChangeHandler handler);

}  // namespace brimvale::platform
