#include "desktop/single_instance.h"

#include <thread>
#include <utility>

namespace brimvale::desktop {

using platform::LoopbackConnection;
using platform::LoopbackListener;

namespace {

/// Whether the program on `port` is one of ours: it answers "show" with the reply within
/// `reply_timeout`.
bool running_instance_answers(std::uint16_t port, std::chrono::milliseconds reply_timeout) {
    auto connection = LoopbackConnection::connect(port, k_instance_timeout);
    if (!connection) return false;
    if (!connection->set_receive_timeout(reply_timeout)) return false;
    if (!connection->send_all(k_show_request)) return false;
    const auto reply = connection->read_exact(k_instance_reply.size());
    return reply && *reply == k_instance_reply;
}

}  // namespace

InstanceClaim::InstanceClaim(std::string_view name, std::filesystem::path fallback_dir)
    : m_name(name), m_fallback_dir(std::move(fallback_dir)) {
    take();
}

void InstanceClaim::take() {
    auto taken = platform::InstanceLock::try_take(m_name, m_fallback_dir);
    // A lock that cannot be made (no folder for it, say) leaves the port to decide.
    m_held_elsewhere = taken && !taken->has_value();
    if (taken && taken->has_value()) m_lock = std::move(**taken);
}

bool InstanceClaim::retry() {
    if (m_held_elsewhere) take();
    return held();
}

void InstanceClaim::publish_port(std::uint16_t port) {
    // Unpublished, the others ask the single-instance port, where this process most often is.
    if (m_lock) (void)m_lock->publish_port(port);
}

std::optional<std::uint16_t> InstanceClaim::holder_port() const {
    return platform::published_instance_port(m_name, m_fallback_dir);
}

HandOver hand_over(InstanceClaim& claim, std::uint16_t port, const Clock& now, const Sleep& sleep,
                   std::chrono::milliseconds limit) {
    // A holder's listener may be slow to serve in a start that is slow all over (the first
    // program after a login); one that serves replies at once.
    constexpr std::chrono::milliseconds k_reply_timeout{2000};
    const auto started = now();
    for (;;) {
        if (running_instance_answers(claim.holder_port().value_or(port), k_reply_timeout)) return HandOver::Shown;
        claim.retry();
        if (!claim.held_elsewhere()) return HandOver::Proceed;
        if (now() - started >= limit) return HandOver::GaveUp;
        sleep(std::chrono::milliseconds(100));
    }
}

std::expected<std::optional<LoopbackListener>, std::string> single_instance_probe(std::uint16_t port) {
    if (auto listener = LoopbackListener::bind(port, platform::instance_port_reuse())) return std::move(*listener);
    if (running_instance_answers(port, k_instance_timeout)) return std::nullopt;
    // Something else holds the port: run anyway, reached through the port the lock's holder
    // publishes.
    auto fallback = LoopbackListener::bind(0, platform::instance_port_reuse());
    if (!fallback) return std::unexpected(fallback.error());
    return std::move(*fallback);
}

void wait_for_release(InstanceClaim& claim, std::uint16_t port, const Clock& now, const Sleep& sleep) {
    const auto started = now();
    for (;;) {
        // The port is tried only once the lock is this start's: the old instance lets go of
        // both when it ends.
        if (!claim.held_elsewhere() || claim.retry()) {
            if (LoopbackListener::bind(port, platform::instance_port_reuse())) return;
        }
        if (std::chrono::duration_cast<std::chrono::seconds>(now() - started) >= std::chrono::seconds(20)) return;
        sleep(std::chrono::milliseconds(200));
    }
}

bool serve_instance_request(LoopbackConnection& connection, WindowHandle& window) {
    // Without the timeout a silent client only delays the next one; go on regardless.
    (void)connection.set_receive_timeout(k_instance_timeout);
    const auto request = connection.read_exact(k_show_request.size());
    if (!request || *request != k_show_request) return false;
    // The window is raised whether or not the client still reads the reply.
    (void)connection.send_all(k_instance_reply);
    window.show();
    window.restore();
    window.focus();
    window.request_repaint();
    return true;
}

void PendingWindow::attach(std::shared_ptr<WindowHandle> window) {
    // Under the lock, so that no later request overtakes the kept ones.
    std::lock_guard lock(m_mutex);
    m_window = std::move(window);
    for (const auto& request : std::exchange(m_kept, {})) request(*m_window);
}

void PendingWindow::forward(std::function<void(WindowHandle&)> request) {
    std::shared_ptr<WindowHandle> window;
    {
        std::lock_guard lock(m_mutex);
        if (!m_window) {
            m_kept.push_back(std::move(request));
            return;
        }
        window = m_window;
    }
    request(*window);
}

void PendingWindow::show() {
    forward([](WindowHandle& window) { window.show(); });
}
void PendingWindow::hide() {
    forward([](WindowHandle& window) { window.hide(); });
}
void PendingWindow::restore() {
    forward([](WindowHandle& window) { window.restore(); });
}
void PendingWindow::focus() {
    forward([](WindowHandle& window) { window.focus(); });
}
void PendingWindow::request_repaint(std::chrono::milliseconds within) {
    forward([within](WindowHandle& window) { window.request_repaint(within); });
}
void PendingWindow::close() {
    forward([](WindowHandle& window) { window.close(); });
}

void instance_listener(LoopbackListener listener, std::shared_ptr<WindowHandle> window) {
    for (;;) {
        auto connection = listener.accept();
        if (!connection) {
            // A failed accept (a client that reset at once, a signal) is skipped.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        serve_instance_request(*connection, *window);
    }
}

}  // namespace brimvale::desktop
