#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brimvale::platform {
namespace {

std::string system_text(int error) { return std::strerror(error); }

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go in network byte order: 8080 is 0x1F90 and is stored as the bytes 1F 90.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// Waits for a non-blocking connect to finish.
std::expected<void, std::string> finish_connect(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0) return std::unexpected(system_text(errno));
    if (ready == 0) return std::unexpected(std::string("connection timed out"));
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
    // otherwise the error, such as a refused connection.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return std::unexpected(system_text(errno));
    if (error != 0) return std::unexpected(system_text(error));
    return {};
}

}  // namespace

void UniqueSocket::close() noexcept {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
    // Makes a second close do nothing, so a descriptor number that the system has since reused is
    // not closed by mistake.
    m_handle = -1;
}

std::expected<LoopbackConnection, std::string> LoopbackConnection::connect(std::uint16_t port,
                                                                           std::chrono::milliseconds timeout) {
    // Non-blocking at first, because a blocking connect could not be held to the caller's timeout.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(system_text(errno));
    LoopbackConnection connection(fd);
    const sockaddr_in address = loopback_address(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS means that the connect goes on in the background; any other error is final.
        if (errno != EINPROGRESS) return std::unexpected(system_text(errno));
        if (auto done = finish_connect(fd, timeout); !done) return std::unexpected(done.error());
    }
    // Back to blocking: otherwise recv would give EAGAIN whenever no data had arrived yet, and
    // read_exact would report a time-out at once.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(system_text(errno));
    return connection;
}

std::expected<void, std::string> LoopbackConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
    timeval value{};
    // Splits the milliseconds: 1500 gives 1 second and 500000 microseconds. A total of zero means
    // no limit to the system.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(static_cast<int>(m_socket.get()), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
        return std::unexpected(system_text(errno));
    }
    return {};
}

std::expected<void, std::string> LoopbackConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a closed peer gives the error EPIPE; without it SIGPIPE would by
        // default end the process.
        const ssize_t sent = ::send(static_cast<int>(m_socket.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        // send may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

std::expected<std::string, std::string> LoopbackConnection::read_exact(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        // TCP keeps no message borders: for a count of 10, recv may give 4 bytes and then 6.
        // Asking for count - have keeps later bytes in the socket for the next read.
        const ssize_t got = ::recv(static_cast<int>(m_socket.get()), bytes.data() + have, count - have, 0);
        if (got == 0) return std::unexpected(std::string("connection closed"));
        if (got < 0) {
            if (errno == EINTR) continue;
            // This is how an expired SO_RCVTIMEO shows on a blocking socket.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(std::string("timed out"));
            return std::unexpected(system_text(errno));
        }
        have += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::expected<LoopbackListener, std::string> LoopbackListener::bind(std::uint16_t port, ReuseAddress reuse) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(system_text(errno));
    LoopbackListener listener(fd);
    // Has to be set before bind, which is where the system checks whether the address is free.
    if (reuse == ReuseAddress::Yes) {
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return std::unexpected(system_text(errno));
    }
    const sockaddr_in address = loopback_address(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected(system_text(errno));
    }
    if (::listen(fd, 8) != 0) return std::unexpected(system_text(errno));
    return listener;
}

std::uint16_t LoopbackListener::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Asks the system, since a listener bound with port 0 learns its real number only this way. 0
    // here means that the query failed.
    if (::getsockname(static_cast<int>(m_socket.get()), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

std::expected<LoopbackConnection, std::string> LoopbackListener::accept() const {
    for (;;) {
        // Waits without a limit. The accepted socket does not inherit close-on-exec from the
        // listener, so the flag is asked for again.
        const int fd = ::accept4(static_cast<int>(m_socket.get()), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return LoopbackConnection(fd);
        if (errno != EINTR) return std::unexpected(system_text(errno));
    }
}

ReuseAddress instance_port_reuse() { return ReuseAddress::Yes; }

}  // namespace brimvale::platform
