#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brimvale::platform {

/// A lock that one process of the user holds at a time, and the loopback port on which that
/// process takes requests from the others. It is held from `try_take` until the object goes or
/// the process ends, however it ends; programs the holder starts do not inherit it.
///
/// On Linux it is the file "<name>.lock" in $XDG_RUNTIME_DIR when that is an absolute path,
/// else in the fallback folder, locked with flock; the file holds the published port. On
/// Windows it is the mutex "Local\<name>-<user SID>" in the session's namespace, owned by the
/// thread that took it (take it on a thread that lives as long as the program), and the port
/// lies in shared memory named after it; the fallback folder is not used.
class InstanceLock {
public:
    /// The lock, or none while another process holds it. The error is the system's text.
    [[nodiscard]] static std::expected<std::optional<InstanceLock>, std::string> try_take(
        std::string_view name, const std::filesystem::path& fallback_dir);

    /// Tells the processes that find the lock held on which port this one listens.
    [[nodiscard]] std::expected<void, std::string> publish_port(std::uint16_t port);

    InstanceLock(InstanceLock&& other) noexcept
        : m_lock(std::exchange(other.m_lock, k_none)),
          m_port(std::exchange(other.m_port, k_none)),
          m_port_name(std::move(other.m_port_name)) {}
    InstanceLock& operator=(InstanceLock&& other) noexcept {
        std::swap(m_lock, other.m_lock);
        std::swap(m_port, other.m_port);
        std::swap(m_port_name, other.m_port_name);
        return *this;
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    static constexpr std::intptr_t k_none = -1;
    InstanceLock(std::intptr_t lock, std::string port_name) : m_lock(lock), m_port_name(std::move(port_name)) {}

    std::intptr_t m_lock = k_none;  // a descriptor, or the mutex's HANDLE
    // On Windows: the shared memory's HANDLE once published, and its name.
    std::intptr_t m_port = k_none;
    std::string m_port_name;
};

/// The port that the holder of the lock `name` published; none while it has published none.
/// On Linux what the last holder published, which only a holder that still runs vouches for.
[[nodiscard]] std::optional<std::uint16_t> published_instance_port(std::string_view name,
                                                                   const std::filesystem::path& fallback_dir);

}  // namespace brimvale::platform
