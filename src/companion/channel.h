#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brimvale::companion {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    bool receiver_gone = false;
    /// Live senders; none left means no message can come any more.
    std::size_t senders = 0;
};
}  // namespace detail

/// The sending side of an unbounded channel; copies share the channel.
template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) { join(); }
    Sender(const Sender& other) : m_state(other.m_state) { join(); }
    Sender(Sender&& other) noexcept : m_state(std::move(other.m_state)) {}
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            leave();
            m_state = other.m_state;
            join();
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            leave();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Sender() { leave(); }

    /// False when the receiving side is gone; the message is then dropped.
    bool send(T message) const {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->receiver_gone) return false;
            m_state->queue.push_back(std::move(message));
        }
        m_state->ready.notify_one();
        return true;
    }

private:
    void join() {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    void leave() {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->senders;
        }
        m_state->ready.notify_all();
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

/// The receiving side of a channel; one thread receives.
template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    ~Receiver() { release(); }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    /// Waits without a time limit for the next message.
    [[nodiscard]] T receive() {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [this] { return !m_state->queue.empty(); });
        return take();
    }
    /// The next message, waiting at most `timeout`; none on a time-out.
    [[nodiscard]] std::optional<T> receive_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->ready.wait_for(lock, timeout, [this] { return !m_state->queue.empty(); })) return std::nullopt;
        return take();
    }
    /// The next message when one is waiting; never blocks.
    [[nodiscard]] std::optional<T> try_receive() {
        std::lock_guard lock(m_state->mutex);
        if (m_state->queue.empty()) return std::nullopt;
        return take();
    }
    /// No message is waiting and every sender is gone: none can come any more.
    [[nodiscard]] bool disconnected() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->queue.empty() && m_state->senders == 0;
    }

private:
    void release() {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_gone = true;
    }
    T take() {
        T message = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        return message;
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <typename T>
[[nodiscard]] Channel<T> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

/// The message of a channel that only signals.
struct Signal {};

}  // namespace brimvale::companion
