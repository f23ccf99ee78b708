#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell.h"
#include "platform/instance_lock.h"
#include "platform/loopback.h"

namespace brimvale::desktop {

/// The port on 127.0.0.1 through which a second start reaches the running program.
inline constexpr std::uint16_t k_instance_port = 47652;
/// The request: raise your window.
inline constexpr std::string_view k_show_request = "show";
/// The running program's answer, which tells it apart from any other listener.
inline constexpr std::string_view k_instance_reply = "brimvale-companion";
static_assert(k_instance_reply.size() == 18);

/// How long the probe waits to connect, and then for the reply; the listener waits as long for
/// a request.
inline constexpr std::chrono::milliseconds k_instance_timeout{500};

/// The per-user lock whose holder is the one desktop program (platform::InstanceLock).
inline constexpr std::string_view k_instance_lock = "brimvale-desktop";

/// How long a start that finds the lock held keeps asking its holder to show its window: the
/// holder may first wait out an old instance after an update (20 s) and probe the port.
inline constexpr std::chrono::seconds k_hand_over_limit{60};

/// Monotonic time and waiting, passed in so that tests need no sleep.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

/// This start's part in the per-user lock, tried when the object is made.
class InstanceClaim {
public:
    /// The lock `name`, in `fallback_dir` where the system has no runtime folder.
    InstanceClaim(std::string_view name, std::filesystem::path fallback_dir);

    /// This process holds the lock.
    [[nodiscard]] bool held() const { return m_lock.has_value(); }
    /// Another process holds it. False also when the lock could not be made at all: the
    /// single-instance port alone then tells the programs apart.
    [[nodiscard]] bool held_elsewhere() const { return m_held_elsewhere; }
    /// Tries again while another process holds it; true once this one does.
    bool retry();

    /// Where the other starts find this process, when it holds the lock; unpublished, they ask
    /// the single-instance port.
    void publish_port(std::uint16_t port);
    /// The port the holder published; none before it has.
    [[nodiscard]] std::optional<std::uint16_t> holder_port() const;

private:
    void take();

    std::string m_name;
    std::filesystem::path m_fallback_dir;
    std::optional<platform::InstanceLock> m_lock;
    bool m_held_elsewhere = false;
};

/// What became of a start that found the lock held.
enum class HandOver : std::uint8_t {
    /// The holder answered and shows its window: this start ends.
    Shown,
    /// The holder has ended (this start now holds the lock) or the lock can no longer be had:
    /// this start goes on as the program.
    Proceed,
    /// The holder never answered within the limit.
    GaveUp,
};

/// Asks the holder of the lock to show its window, on the port it published (`port` until it
/// has), every 100 ms until it answers, the lock comes free or `limit` has passed.
[[nodiscard]] HandOver hand_over(InstanceClaim& claim, std::uint16_t port, const Clock& now, const Sleep& sleep,
                                 std::chrono::milliseconds limit = k_hand_over_limit);

/// The listener this process serves on, or none when another desktop program answered on the
/// port (and was asked to show its window). When the port is held by something else, the
/// listener is on a port the system chose. The error: not even that could be bound.
[[nodiscard]] std::expected<std::optional<platform::LoopbackListener>, std::string> single_instance_probe(
    std::uint16_t port = k_instance_port);

/// After an update: tries every 200 ms, for at most 20 s, until the old instance has let go of
/// the lock (this start then holds it) and of `port` (which is bound and freed again at once).
void wait_for_release(InstanceClaim& claim, std::uint16_t port, const Clock& now, const Sleep& sleep);

/// Handles one connection: a "show" within the timeout gets the reply and raises the window;
/// anything else is closed unanswered. True when the window was raised.
bool serve_instance_request(platform::LoopbackConnection& connection, WindowHandle& window);

/// Stands for the window until it exists, so that the listener can answer from the moment the
/// port is bound: requests made before `attach` are kept, handed to the window in order when it
/// is attached, and later ones go straight to it.
class PendingWindow final : public WindowHandle {
public:
    void attach(std::shared_ptr<WindowHandle> window);

    void show() override;
    void hide() override;
    void restore() override;
    void focus() override;
    void request_repaint(std::chrono::milliseconds within) override;
    void close() override;

private:
    void forward(std::function<void(WindowHandle&)> request);

    std::mutex m_mutex;
    std::shared_ptr<WindowHandle> m_window;
    std::vector<std::function<void(WindowHandle&)>> m_kept;
};

/// The listener's thread body: serves one connection after another, for as long as the process
/// runs.
[[noreturn]] void instance_listener(platform::LoopbackListener listener, std::shared_ptr<WindowHandle> window);

}  // namespace brimvale::desktop
