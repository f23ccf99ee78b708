#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "base/thread.h"
#include "platform/instance_lock.h"

namespace brimvale::platform::testing {

/// A lock name of its own for one test: on Windows the names are the session's.
inline std::string unique_lock_name() {
    std::random_device random;
    return "brimvale-test-" + std::to_string(random()) + std::to_string(random());
}

/// Another holder of an instance lock: a thread of its own (on Windows a mutex is the thread's)
/// that takes the lock at once and holds it until `release` or its end.
class LockHolder {
public:
    LockHolder(std::string name, std::filesystem::path fallback_dir) {
        m_thread = base::Thread([this, name = std::move(name), dir = std::move(fallback_dir)] {
            auto taken = InstanceLock::try_take(name, dir);
            std::unique_lock lock(m_mutex);
            m_taken = taken && taken->has_value();
            m_ready = true;
            m_changed.notify_all();
            while (!m_released) {
                if (m_port) {
                    if (m_taken) (void)(*taken)->publish_port(*m_port);
                    m_port.reset();
                    m_changed.notify_all();
                }
                m_changed.wait(lock);
            }
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ready; });
        if (!m_taken) {
            lock.unlock();
            release();
            throw std::runtime_error("the holder could not take the lock");
        }
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    /// Publishes `port` as the holder's.
    void publish(std::uint16_t port) {
        {
            std::lock_guard lock(m_mutex);
            m_port = port;
        }
        m_changed.notify_all();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_port; });
    }
    /// Lets go of the lock, as a holder that ends does.
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    bool m_taken = false;
    bool m_released = false;
    std::optional<std::uint16_t> m_port;
    base::Thread m_thread;
};

}  // namespace brimvale::platform::testing
