#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/number.h"
#include "base/path_text.h"
#include "platform/env.h"

namespace brimvale::platform {
namespace fs = std::filesystem;

namespace {

fs::path lock_path(std::string_view name, const fs::path& fallback_dir) {
    std::string file(name);
    file += ".lock";
    // The XDG rules ignore a relative value.
    const auto runtime = SystemEnvironment{}.get("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && fs::path(*runtime).is_absolute()) return fs::path(*runtime) / file;
    return fallback_dir / file;
}

std::string system_text(std::string_view what, const fs::path& path) {
    return std::string(what) + " " + base::path_to_utf8(path) + ": " + std::strerror(errno);
}

}  // namespace

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::try_take(std::string_view name,
                                                                               const fs::path& fallback_dir) {
    const fs::path path = lock_path(name, fallback_dir);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(system_text("cannot open", path));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::optional<InstanceLock>();
        errno = error;
        return std::unexpected(system_text("cannot lock", path));
    }
    // An earlier holder's port is no longer anyone's. The sticky bit keeps the runtime folder's
    // clean-up from removing a file that lies there for weeks. The lock serves without either.
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
    [[maybe_unused]] const int kept = ::fchmod(fd, S_ISVTX | 0600);
    return std::optional<InstanceLock>(InstanceLock(fd, {}));
}

std::expected<void, std::string> InstanceLock::publish_port(std::uint16_t port) {
    const std::string text = std::to_string(port) + "\n";
    // Written in place: a new file under the name would not be the locked one.
    if (::pwrite(static_cast<int>(m_lock), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        return std::unexpected(std::string("cannot write the port: ") + std::strerror(errno));
    }
    return {};
}

InstanceLock::~InstanceLock() {
    if (m_lock != k_none) ::close(static_cast<int>(m_lock));
}

std::optional<std::uint16_t> published_instance_port(std::string_view name, const fs::path& fallback_dir) {
    const int fd = ::open(lock_path(name, fallback_dir).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[8];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // Only a whole line counts: a holder may be writing it.
    const std::string_view text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (text.size() < 2 || text.back() != '\n') return std::nullopt;
    const auto port = base::parse_uint32(text.substr(0, text.size() - 1));
    if (!port || *port == 0 || *port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

}  // namespace brimvale::platform
