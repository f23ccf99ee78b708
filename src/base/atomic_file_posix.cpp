#include "base/atomic_file.h"

#include <cerrno>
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

}  // namespace brimvale::base
