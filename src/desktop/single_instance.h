#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell.h"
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

/// The listener this process serves on, or none when another desktop program answered on the
/// port (and was asked to show its window). When the port is held by something else, the
/// listener is on a port the system chose. The error: not even that could be bound.
[[nodiscard]] std::expected<std::optional<platform::LoopbackListener>, std::string> single_instance_probe(
    std::uint16_t port = k_instance_port);

/// After an update: tries every 200 ms, for at most 20 s, until `port` can be bound (and frees
/// it again at once). `sleep` waits; `now` reads the monotonic clock.
void wait_for_port_release(std::uint16_t port, const std::function<std::chrono::steady_clock::time_point()>& now,
                           const std::function<void(std::chrono::milliseconds)>& sleep);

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
