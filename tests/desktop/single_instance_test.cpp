#include "desktop/single_instance.h"

#include <thread>

#include <gtest/gtest.h>

#include "recording_ui.h"

namespace brimvale::desktop {
namespace {

using platform::LoopbackConnection;
using platform::LoopbackListener;
using platform::ReuseAddress;
using testing::RecordingWindow;

LoopbackListener listen_anywhere() {
    auto listener = LoopbackListener::bind(0, ReuseAddress::No);
    if (!listener) throw std::runtime_error(listener.error());
    return std::move(*listener);
}

/// A program on a port of its own that answers the first connection with `answer` (a real
/// instance when it is none), or stays silent until the client gives up.
class Peer {
public:
    enum class Kind { Instance, OtherBytes, Silent };

    explicit Peer(Kind kind) : m_listener(listen_anywhere()) {
        m_thread = std::thread([this, kind] {
            auto connection = m_listener.accept();
            if (!connection) return;
            switch (kind) {
                case Kind::Instance: serve_instance_request(*connection, window); break;
                case Kind::OtherBytes: (void)connection->send_all("HTTP/1.1 400 Bad Request\r\n\r\n"); break;
                case Kind::Silent:
                    // Takes the request, then waits without a word until the client gives up.
                    (void)connection->read_exact(4);
                    (void)connection->read_exact(1);
                    break;
            }
        });
    }
    ~Peer() { finish(); }
    /// Waits until the peer has served its one connection.
    void finish() {
        if (m_thread.joinable()) m_thread.join();
    }
    [[nodiscard]] std::uint16_t port() const { return m_listener.port(); }

    RecordingWindow window;

private:
    LoopbackListener m_listener;
    std::thread m_thread;
};

TEST(SingleInstance, ARunningInstanceIsAskedToShowItsWindowAndNoListenerIsMade) {
    Peer peer(Peer::Kind::Instance);
    const auto probed = single_instance_probe(peer.port());
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_FALSE(probed->has_value());
    // The instance raises its window after it has replied.
    peer.finish();
    EXPECT_EQ(peer.window.requests(), (std::vector<std::string>{"show", "restore", "focus", "repaint"}));
}

TEST(SingleInstance, AForeignHolderOfThePortLeavesThisProgramOnAPortOfItsOwn) {
    for (const auto kind : {Peer::Kind::OtherBytes, Peer::Kind::Silent}) {
        Peer peer(kind);
        const auto probed = single_instance_probe(peer.port());
        ASSERT_TRUE(probed) << probed.error();
        ASSERT_TRUE(probed->has_value());
        EXPECT_NE((*probed)->port(), peer.port());
        EXPECT_NE((*probed)->port(), 0);
    }
}

TEST(SingleInstance, AFreePortIsTakenAndServesTheNextStart) {
    const std::uint16_t port = listen_anywhere().port();
    auto probed = single_instance_probe(port);
    ASSERT_TRUE(probed && probed->has_value());
    ASSERT_EQ((*probed)->port(), port);

    RecordingWindow window;
    std::thread listener([&] {
        auto connection = (*probed)->accept();
        ASSERT_TRUE(connection);
        EXPECT_TRUE(serve_instance_request(*connection, window));
    });
    const auto second = single_instance_probe(port);
    listener.join();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
}

TEST(SingleInstance, OtherRequestsAndSilentClientsGetNoReplyAndLeaveTheWindowAlone) {
    for (const std::string request : {"SHOW", "shox", ""}) {
        LoopbackListener listener = listen_anywhere();
        RecordingWindow window;
        bool raised = true;
        std::thread server([&] {
            auto connection = listener.accept();
            ASSERT_TRUE(connection);
            raised = serve_instance_request(*connection, window);
        });
        auto client = LoopbackConnection::connect(listener.port(), k_instance_timeout);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send_all(request));
        ASSERT_TRUE(client->set_receive_timeout(std::chrono::seconds(5)));
        // The listener closes the connection without a byte.
        const auto reply = client->read_exact(1);
        server.join();
        EXPECT_FALSE(reply) << request;
        EXPECT_FALSE(raised) << request;
        EXPECT_TRUE(window.requests().empty()) << request;
    }
}

TEST(SingleInstance, AStartBeforeTheWindowExistsIsAnsweredAndShownOnceItDoes) {
    const std::uint16_t port = listen_anywhere().port();
    auto probed = single_instance_probe(port);
    ASSERT_TRUE(probed && probed->has_value());
    auto pending = std::make_shared<PendingWindow>();
    std::thread listener([&] {
        auto connection = (*probed)->accept();
        ASSERT_TRUE(connection);
        EXPECT_TRUE(serve_instance_request(*connection, *pending));
    });
    const auto second = single_instance_probe(port);
    listener.join();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());

    auto window = std::make_shared<RecordingWindow>();
    pending->attach(window);
    EXPECT_EQ(window->requests(), (std::vector<std::string>{"show", "restore", "focus", "repaint"}));
    pending->hide();
    EXPECT_EQ(window->requests().back(), "hide");
}

TEST(SingleInstance, WaitingForTheOldInstanceEndsWhenThePortIsFreeOrAfterTwentySeconds) {
    LoopbackListener held = listen_anywhere();
    auto clock = std::chrono::steady_clock::time_point{};
    int sleeps = 0;
    wait_for_port_release(
        held.port(), [&] { return clock; },
        [&](std::chrono::milliseconds step) {
            EXPECT_EQ(step, std::chrono::milliseconds(200));
            clock += step;
            ++sleeps;
        });
    EXPECT_EQ(sleeps, 100);

    const std::uint16_t free_port = listen_anywhere().port();
    sleeps = 0;
    wait_for_port_release(free_port, [&] { return clock; }, [&](std::chrono::milliseconds) { ++sleeps; });
    EXPECT_EQ(sleeps, 0);
}

}  // namespace
}  // namespace brimvale::desktop
