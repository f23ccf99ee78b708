#pragma once

// A file that cannot be deleted while the object lives, as a virus scanner or an editor leaves
// one: on Windows held open without FILE_SHARE_DELETE; on Linux marked immutable, which needs
// root and a file system that keeps the flag.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace brimvale::test {

class StuckFile {
public:
    explicit StuckFile(const std::filesystem::path& path) {
#ifdef _WIN32
        m_handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) m_failure = std::system_category().message(static_cast<int>(GetLastError()));
#else
        // The flag is cleared through this descriptor, wherever the file has moved meanwhile.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
        int flags = 0;
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0) {
            m_failure = std::strerror(errno);
            return;
        }
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) != 0) m_failure = std::strerror(errno);
#endif
    }
    ~StuckFile() {
#ifdef _WIN32
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
#else
        if (m_fd < 0) return;
        int flags = 0;
        if (m_failure.empty() && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(m_fd);
#endif
    }
    StuckFile(const StuckFile&) = delete;
    StuckFile& operator=(const StuckFile&) = delete;

    /// Empty when the file is stuck, else the system's reason why it could not be made so.
    [[nodiscard]] const std::string& failure() const { return m_failure; }

private:
#ifdef _WIN32
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
    std::string m_failure;
};

/// A fresh folder where files can be stuck, removed with everything in it: under the system's
/// temporary folder, else under `fallback` (a folder of the build, where the temporary folder is
/// on a file system that keeps no immutable flag). Where neither lets a file be stuck, `path()`
/// is empty and `refusal()` says why.
class StuckFileArea {
public:
    explicit StuckFileArea(const std::filesystem::path& fallback) {
        std::random_device random;
        for (const auto& under : {std::filesystem::temp_directory_path(), fallback}) {
            const auto folder = under / ("brimvale-stuck-" + std::to_string(random()));
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            std::ofstream(folder / "probe") << "probe";
            std::string failure = StuckFile(folder / "probe").failure();
            std::filesystem::remove_all(folder, ec);
            if (failure.empty() && std::filesystem::create_directories(folder, ec)) {
                m_path = folder;
                return;
            }
            m_refusal += (m_refusal.empty() ? "" : "; ") + under.string() + ": " + failure;
        }
    }
    ~StuckFileArea() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    StuckFileArea(const StuckFileArea&) = delete;
    StuckFileArea& operator=(const StuckFileArea&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] const std::string& refusal() const { return m_refusal; }

private:
    std::filesystem::path m_path;
    std::string m_refusal;
};

/// The system's error for deleting a stuck file.
inline std::string stuck_file_text() {
#ifdef _WIN32
    return std::system_category().message(ERROR_SHARING_VIOLATION);
#else
    return std::generic_category().message(EPERM);
#endif
}

}  // namespace brimvale::test
