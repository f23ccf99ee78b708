#include "base/atomic_file.h"

#include "base/memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale::base {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int open_exclusive(const std::filesystem::path& path, FileAccess access) {
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// A name already taken is a temporary file left by a failed save, or something planted there:
// unlinking removes the name itself, never what a link points at.
int create_temp(const std::filesystem::path& temp, FileAccess access) {
    const int fd = open_exclusive(temp, access);
    if (fd >= 0 || errno != EEXIST) return fd;
    // What cannot be unlinked (a folder) fails the write with the reason it could not.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return -1;
    return open_exclusive(temp, access);
}

// Reads what `fd` holds into `data`, at most `limit` bytes plus one to notice a longer file.
// The bytes go straight into the string's storage, sized for the file as it was measured;
// past that (the end, or a file that grew since) through a buffer.
int read_all(int fd, std::string& data, std::size_t limit) {
    while (data.size() <= limit) {
        const std::size_t size = data.size();
        const std::size_t room = std::min(data.capacity() - size, limit + 1 - size);
        ssize_t n = 0;
        int err = 0;
        if (room > 0) {
            data.resize_and_overwrite(size + room, [&](char* bytes, std::size_t) {
                n = ::read(fd, bytes + size, room);
                err = errno;
                return size + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            });
        } else {
            char buffer[65536];
            n = ::read(fd, buffer, std::min(sizeof buffer, limit + 1 - size));
            err = errno;
            if (n > 0) data.append(buffer, static_cast<std::size_t>(n));
        }
        if (n == 0) break;
        if (n < 0 && err != EINTR) return err;
    }
    return 0;
}

// Storage for a file of `bytes`; a large one asks for huge pages, since first touches of
// memory are the dearest part of reading a big saved-variables file.
std::string storage_for(std::size_t bytes) {
    std::string data;
    if (bytes == 0) return data;
    data.reserve(bytes);
    advise_huge_pages(data.data(), data.capacity());
    return data;
}

}  // namespace

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target, std::string_view data,
                                                 const std::filesystem::path& temp, FileAccess access) {
    const int fd = create_temp(temp, access);
    if (fd < 0) return std::unexpected(FileError{FileError::Step::Create, temp, errno_text(errno)});
    if (!write_all(fd, data) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(FileError{FileError::Step::Write, temp, errno_text(err)});
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(FileError{FileError::Step::Write, temp, errno_text(err)});
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(FileError{FileError::Step::Rename, target, errno_text(err)});
    }
    return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_text(errno));
    // Sized once for the file as it is now: a buffer doubling as it fills touches and holds
    // up to twice the file, and saved-variables files run to 32 MiB.
    struct stat info {};
    std::string data = storage_for(::fstat(fd, &info) == 0 ? static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) : 0);
    const int err = read_all(fd, data, std::string().max_size());
    ::close(fd);
    if (err != 0) return std::unexpected(errno_text(err));
    return data;
}

std::expected<std::string, ReadError> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const auto kind = errno == ENOENT ? ReadError::Kind::Missing : ReadError::Kind::Failed;
        return std::unexpected(ReadError{kind, errno_text(errno)});
    }
    const ReadError too_large{ReadError::Kind::TooLarge, "larger than " + std::to_string(max_bytes) + " bytes"};
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        const bool folder = S_ISDIR(info.st_mode);
        if (folder || static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
            ::close(fd);
            if (folder) return std::unexpected(ReadError{ReadError::Kind::Failed, errno_text(EISDIR)});
            return std::unexpected(too_large);
        }
    }
    std::string data = storage_for(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    const int err = read_all(fd, data, max_bytes);
    ::close(fd);
    if (err != 0) return std::unexpected(ReadError{ReadError::Kind::Failed, errno_text(err)});
    // The file may have grown since it was measured.
    if (data.size() > max_bytes) return std::unexpected(too_large);
    return data;
}

}  // namespace brimvale::base
