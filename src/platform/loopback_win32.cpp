/*
 * Opens TCP connections and listeners on the IPv4 loopback address over Winsock.
 * LoopbackConnection::connect and LoopbackListener::bind both take a fresh socket from
 * open_socket, which starts Winsock first, and hand it at once to the object they return, so their
 * later error returns have no close of their own. Connecting runs in non-blocking mode to keep to
 * its timeout, then goes back to blocking mode, which send_all and read_exact count on. Failures
 * come back as message text, except in port(), which gives 0.
 */
#include "platform/loopback.h"

#include <winsock2.h>

#include <algorithm>

#include "base/win32_error.h"

namespace brimvale::platform {
namespace {

// Has to run straight after the failing call, since a later Winsock call can replace the thread's
// last error.
std::string socket_error_text() { return base::win32_error_text(static_cast<unsigned long>(WSAGetLastError())); }

/// Winsock, started once for the process and never stopped.
bool winsock_ready() {
    // The outcome is kept, a failure too: after a failed start later calls return false without
    // another try. Threads that arrive during the first call wait for it, as the language
    // guarantees for a local static.
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

SOCKET as_socket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// INVALID_SOCKET becomes -1, the value that close and set_receive_timeout test for as "no socket".
SocketHandle as_handle(SOCKET socket) {
    return socket == INVALID_SOCKET ? SocketHandle{-1} : static_cast<SocketHandle>(socket);
}

std::expected<SOCKET, std::string> open_socket() {
    if (!winsock_ready()) return std::unexpected(std::string("Winsock could not start"));
    // Not inherited by the programs this one starts.
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return std::unexpected(socket_error_text());
    return socket;
}

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go in network byte order: port 8080, hex 1F90, is stored as the bytes 1F
    // 90.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool set_blocking(SOCKET socket, bool blocking) {
    // FIONBIO takes the opposite sense of `blocking`: 1 turns non-blocking mode on, 0 turns it
    // off.
    u_long non_blocking = blocking ? 0 : 1;
    return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

/// Waits for a non-blocking connect to finish.
std::expected<void, std::string> finish_connect(SOCKET socket, std::chrono::milliseconds timeout) {
    fd_set writable;
    // Winsock reports a failed connect in the exception set and a completed one in the write set.
    // Without this second set a refused connection would look like a timeout.
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval wait{};
    // Splits the milliseconds for timeval: 1500 becomes 1 second and 500000 microseconds.
    wait.tv_sec = static_cast<long>(timeout.count() / 1000);
    wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return std::unexpected(socket_error_text());
    if (ready == 0) return std::unexpected(std::string("connection timed out"));
    // select tells that the attempt has ended, not how. SO_ERROR holds 0 after success and the
    // connect's own error code otherwise.
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return std::unexpected(socket_error_text());
    }
    if (error != 0) return std::unexpected(base::win32_error_text(static_cast<unsigned long>(error)));
    return {};
}

/// Waits until `socket` has data (or its peer has closed) or `deadline` has passed.
std::expected<void, std::string> wait_readable(SOCKET socket, std::chrono::steady_clock::time_point deadline) {
    // Rounded up, so that a remainder of 0.3 ms still waits 1 ms; rounding down would make it 0
    // and report a timeout before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(std::string("timed out"));
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{};
    wait.tv_sec = static_cast<long>(left.count() / 1000);
    wait.tv_usec = static_cast<long>((left.count() % 1000) * 1000);
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) return std::unexpected(socket_error_text());
    if (ready == 0) return std::unexpected(std::string("timed out"));
    return {};
}

}  // namespace

void UniqueSocket::close() noexcept {
    if (m_handle != -1) closesocket(as_socket(m_handle));
    // With the handle reset, a second close does nothing.
    m_handle = -1;
}

std::expected<LoopbackConnection, std::string> LoopbackConnection::connect(std::uint16_t port,
                                                                           std::chrono::milliseconds timeout) {
    auto socket = open_socket();
    if (!socket) return std::unexpected(socket.error());
    LoopbackConnection connection(as_handle(*socket));
    if (!set_blocking(*socket, false)) return std::unexpected(socket_error_text());
    const sockaddr_in address = loopback_address(port);
    if (::connect(*socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // WSAEWOULDBLOCK is the normal answer while a non-blocking connect is in progress; any
        // other error ends the attempt here.
        if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(socket_error_text());
        if (auto done = finish_connect(*socket, timeout); !done) return std::unexpected(done.error());
    }
    if (!set_blocking(*socket, true)) return std::unexpected(socket_error_text());
    return connection;
}

std::expected<void, std::string> LoopbackConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
    if (m_socket.get() == -1) return std::unexpected(std::string("no connection"));
    // Applies to later read_exact calls; zero or less lets them wait without limit.
    m_receive_timeout = timeout;
    return {};
}

std::expected<void, std::string> LoopbackConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // Caps each call at 1 MiB, which also keeps the length within an int. send may take less
        // than offered, so the loop advances by what it took: 2500000 bytes go out as 1048576,
        // 1048576 and 402848 when each call takes its whole chunk.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int sent = ::send(as_socket(m_socket.get()), bytes.data(), chunk, 0);
        if (sent == SOCKET_ERROR) return std::unexpected(socket_error_text());
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

std::expected<std::string, std::string> LoopbackConnection::read_exact(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t have = 0;
    // Set once for the whole read: a peer that sends one byte at a time cannot extend the limit,
    // as a fresh timeout per recv would allow.
    const auto deadline = std::chrono::steady_clock::now() + m_receive_timeout;
    while (have < count) {
        if (m_receive_timeout.count() > 0) {
            auto ready = wait_readable(as_socket(m_socket.get()), deadline);
            if (!ready) return std::unexpected(ready.error());
        }
        const int chunk = static_cast<int>(std::min<std::size_t>(count - have, 1 << 20));
        const int got = ::recv(as_socket(m_socket.get()), bytes.data() + have, chunk, 0);
        // The peer closed before `count` bytes came. The bytes read so far are dropped, as they
        // are on the other errors.
        if (got == 0) return std::unexpected(std::string("connection closed"));
        if (got == SOCKET_ERROR) return std::unexpected(socket_error_text());
        have += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::expected<LoopbackListener, std::string> LoopbackListener::bind(std::uint16_t port, ReuseAddress reuse) {
    auto socket = open_socket();
    if (!socket) return std::unexpected(socket.error());
    LoopbackListener listener(as_handle(*socket));
    // Windows lets a second socket with SO_REUSEADDR take a port in use; exclusive use keeps
    // every other program off it instead.
    const BOOL on = TRUE;
    const int option = reuse == ReuseAddress::Yes ? SO_REUSEADDR : SO_EXCLUSIVEADDRUSE;
    // Must precede bind, which is where the option takes effect.
    if (setsockopt(*socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        return std::unexpected(socket_error_text());
    }
    const sockaddr_in address = loopback_address(port);
    if (::bind(*socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected(socket_error_text());
    }
    if (::listen(*socket, 8) != 0) return std::unexpected(socket_error_text());
    return listener;
}

// Useful after binding port 0, where the system picks a free port: the number is read back from
// the socket itself.
std::uint16_t LoopbackListener::port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(as_socket(m_socket.get()), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

std::expected<LoopbackConnection, std::string> LoopbackListener::accept() const {
    const SOCKET socket = ::accept(as_socket(m_socket.get()), nullptr, nullptr);
    if (socket == INVALID_SOCKET) return std::unexpected(socket_error_text());
    return LoopbackConnection(as_handle(socket));
}

// Passed to LoopbackListener::bind, this selects SO_EXCLUSIVEADDRUSE.
ReuseAddress instance_port_reuse() { return ReuseAddress::No; }

}  // namespace brimvale::platform
