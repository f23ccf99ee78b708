#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace brimvale::platform {

/// A socket of the system: a file descriptor, or on Windows a SOCKET; -1 when there is none.
using SocketHandle = std::intptr_t;

/// Owns a socket and closes it when destroyed; a move hands it on, leaving none behind.
class UniqueSocket {
public:
    explicit UniqueSocket(SocketHandle handle) : m_handle(handle) {}
    ~UniqueSocket() { close(); }
    UniqueSocket(UniqueSocket&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) {
            close();
            m_handle = std::exchange(other.m_handle, -1);
        }
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    [[nodiscard]] SocketHandle get() const { return m_handle; }

private:
    /// Closes the socket, if any, with the system's call.
    void close() noexcept;

    SocketHandle m_handle = -1;
};

/// One TCP connection on 127.0.0.1; closed when destroyed.
class LoopbackConnection {
public:
    explicit LoopbackConnection(SocketHandle fd) : m_socket(fd) {}
    LoopbackConnection(LoopbackConnection&& other) noexcept = default;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept = default;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    /// Connects to 127.0.0.1:`port`, giving up after `timeout`. The error is the system's text.
    [[nodiscard]] static std::expected<LoopbackConnection, std::string> connect(std::uint16_t port,
                                                                                std::chrono::milliseconds timeout);

    /// Every later read waits at most `timeout`.
    [[nodiscard]] std::expected<void, std::string> set_receive_timeout(std::chrono::milliseconds timeout);
    /// Sends all of `bytes`.
    [[nodiscard]] std::expected<void, std::string> send_all(std::string_view bytes);
    /// Reads exactly `count` bytes; an error on a time-out or when the peer closes first.
    [[nodiscard]] std::expected<std::string, std::string> read_exact(std::size_t count);

private:
    UniqueSocket m_socket;
    /// What `set_receive_timeout` set, where reads wait for data themselves (Wine does not
    /// apply the socket's own receive timeout); zero: none.
    std::chrono::milliseconds m_receive_timeout{0};
};

/// Whether a listener may take a port whose last connections are still in TIME_WAIT.
enum class ReuseAddress : std::uint8_t { No, Yes };

/// A listening TCP socket on 127.0.0.1; closed when destroyed.
class LoopbackListener {
public:
    explicit LoopbackListener(SocketHandle fd) : m_socket(fd) {}
    LoopbackListener(LoopbackListener&& other) noexcept = default;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept = default;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    /// Binds and listens on 127.0.0.1:`port` (0: a port the system chooses).
    [[nodiscard]] static std::expected<LoopbackListener, std::string> bind(std::uint16_t port, ReuseAddress reuse);

    /// The bound port.
    [[nodiscard]] std::uint16_t port() const;
    /// Waits for the next connection.
    [[nodiscard]] std::expected<LoopbackConnection, std::string> accept() const;

private:
    UniqueSocket m_socket;
};

/// The reuse rule of this platform for a port that identifies a program: Yes on Linux, where a
/// closed instance's TIME_WAIT would otherwise keep the port; No on Windows, where it would let
/// another program take a port in use.
[[nodiscard]] ReuseAddress instance_port_reuse();

}  // namespace brimvale::platform
