#include "base/file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale::base {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

std::error_code not_regular(const struct stat& info) {
    return S_ISDIR(info.st_mode) ? std::error_code(EISDIR, std::system_category()) : not_regular_file_error();
}

// Keeps `fd` only when it is a regular file, then in blocking mode: the opens below ask for
// O_NONBLOCK so that a pipe's open returns at once instead of waiting for its other end.
std::expected<int, std::error_code> keep_if_regular(int fd) {
    struct stat info {};
    std::error_code error;
    if (::fstat(fd, &info) != 0) {
        error = last_error();
    } else if (!S_ISREG(info.st_mode)) {
        error = not_regular(info);
    } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = last_error();
    }
    if (error) {
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

// A pipe blocks the open until a writer comes and a device may never end, so only a regular
// file is opened: judged before the open, so that no device is opened at all, and again on
// the descriptor, since another file may have taken the name in between.
std::expected<int, std::error_code> open_regular(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_error());
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular(info));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    return keep_if_regular(fd);
}

// Writes go only into a regular file: a link to one is followed (a player may keep a file in
// another folder), but neither a device nor a pipe, at the name or behind a link, is written or
// waited for. Judged before the open, so that no device is opened, and again on the descriptor.
// A name that is not there yet is created without following a link, so that a dangling link is
// refused (ELOOP) rather than creating a file wherever it leads.
std::expected<int, std::error_code> open_regular_for_writing(const std::filesystem::path& path, int flags,
                                                             mode_t mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular(info));
    } else if (errno == ENOENT) {
        flags |= O_NOFOLLOW;
    } else {
        return std::unexpected(last_error());
    }
    // O_NONBLOCK: a pipe put at the name meanwhile fails the open (ENXIO) instead of waiting.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) return keep_if_regular(fd);
    if (errno == ELOOP || errno == ENXIO) return std::unexpected(not_regular_file_error());
    return std::unexpected(last_error());
}

}  // namespace

std::expected<FileFacts, std::error_code> file_facts(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_error());
    return FileFacts{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

std::expected<void, std::error_code> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<File, std::error_code> File::open(const std::filesystem::path& path, Access access,
                                                FileAccess created) {
    if (access == Access::Read) {
        const auto fd = open_regular(path);
        if (!fd) return std::unexpected(fd.error());
        return File(*fd);
    }
    const int flags = access == Access::Write ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_CREAT | O_APPEND;
    const auto fd = open_regular_for_writing(path, flags, created == FileAccess::OwnerOnly ? 0600 : 0644);
    if (!fd) return std::unexpected(fd.error());
    return File(*fd);
}

std::expected<std::size_t, std::error_code> File::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_of(m_handle), data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::expected<std::size_t, std::error_code> File::read_at(char* data, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd_of(m_handle), data, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::expected<void, std::error_code> File::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_of(m_handle), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::error_code> File::flush_to_disk() {
    if (::fsync(fd_of(m_handle)) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<std::uint64_t, std::error_code> File::size() const {
    struct stat info {};
    if (::fstat(fd_of(m_handle), &info) != 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(info.st_size);
}

std::expected<void, std::error_code> File::close() {
    if (m_handle == k_closed) return {};
    const int fd = fd_of(std::exchange(m_handle, k_closed));
    if (::close(fd) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace brimvale::base
