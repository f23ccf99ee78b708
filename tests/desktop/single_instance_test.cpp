/*
 * Tests how a second start finds a running instance and hands over to it, using real loopback
 * sockets and a lock in a temporary folder. One side runs on a thread as the running instance,
 * while the test thread probes the port or claims the lock and then reads what a RecordingWindow
 * was asked to do. The lock tests replace clock and sleep, so waits of 20 seconds pass at once and
 * can be counted. Threads are joined before their results are read.
 */
#include "desktop/single_instance.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "lock_holder.h"
#include "recording_ui.h"
#include "temp_dir.h"

namespace brimvale::desktop {
namespace {

using platform::LoopbackConnection;
using platform::LoopbackListener;
using platform::ReuseAddress;
using companion::testing::ScopedEnv;
using companion::testing::TempDir;
using platform::testing::LockHolder;
using platform::testing::unique_lock_name;
using testing::RecordingWindow;

LoopbackListener listen_on(std::uint16_t port) {
    // With address reuse off, a port that is still in use makes the bind fail instead of being
    // shared.
    auto listener = LoopbackListener::bind(port, ReuseAddress::No);
    // Thrown because this also runs inside the Peer constructor, where a fatal gtest assertion
    // cannot be used.
    if (!listener) throw std::runtime_error(listener.error());
    return std::move(*listener);
}

// Port 0 lets the system choose a free port, which port() then reports.
LoopbackListener listen_anywhere() { return listen_on(0); }

/// A program on a port of its own (or on `port`) that answers the first connection as a running
/// instance, with other bytes, or stays silent until the client gives up.
class Peer {
public:
    enum class Kind { Instance, OtherBytes, Silent };

    // The port is bound before the thread starts, so port() can be used as soon as the constructor
    // returns. The thread keeps a pointer to this object, so a Peer must stay where it was built.
    explicit Peer(Kind kind, std::uint16_t port = 0) : m_listener(listen_on(port)) {
        m_thread = base::Thread([this, kind] {
            auto connection = m_listener.accept();
            // A failed accept ends the thread, so finish() still returns.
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
    // Joining here keeps window and m_listener alive until the thread has stopped using them.
    ~Peer() { finish(); }
    /// Waits until the peer has served its one connection.
    void finish() {
        // The check lets a test call finish() itself and the destructor call it again.
        if (m_thread.joinable()) m_thread.join();
    }
    [[nodiscard]] std::uint16_t port() const { return m_listener.port(); }

    RecordingWindow window;

private:
    LoopbackListener m_listener;
    base::Thread m_thread;
};

TEST(SingleInstance, ARunningInstanceIsAskedToShowItsWindowAndNoListenerIsMade) {
    Peer peer(Peer::Kind::Instance);
    const auto probed = single_instance_probe(peer.port());
    ASSERT_TRUE(probed) << probed.error();
    // The probe has three outcomes: an error, a listener when this program is to run, and an empty
    // optional when a running instance has taken over the request.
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
        // The foreign program keeps its port, so the probe has to come back with a different one
        // that is really bound, not 0.
        EXPECT_NE((*probed)->port(), peer.port());
        EXPECT_NE((*probed)->port(), 0);
    }
}

TEST(SingleInstance, AFreePortIsTakenAndServesTheNextStart) {
    // The temporary listener is gone at the end of this statement, which leaves a port number that
    // was just free and that nobody listens on.
    const std::uint16_t port = listen_anywhere().port();
    auto probed = single_instance_probe(port);
    ASSERT_TRUE(probed && probed->has_value());
    ASSERT_EQ((*probed)->port(), port);

    RecordingWindow window;
    // The second probe waits for an answer, so the first instance has to serve it from another
    // thread.
    base::Thread listener([&] {
        auto connection = (*probed)->accept();
        ASSERT_TRUE(connection);
        EXPECT_TRUE(serve_instance_request(*connection, window));
    });
    const auto second = single_instance_probe(port);
    // Joined before the assertions, so that a failed ASSERT does not return while the thread still
    // uses these locals.
    listener.join();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
}

TEST(SingleInstance, OtherRequestsAndSilentClientsGetNoReplyAndLeaveTheWindowAlone) {
    // These are a request in the wrong case, one wrong in its last byte, and one that never
    // arrives, where the server has to stop waiting by itself.
    for (const std::string request : {"SHOW", "shox", ""}) {
        LoopbackListener listener = listen_anywhere();
        RecordingWindow window;
        // Starts as true so that the false expected below can only come from
        // serve_instance_request.
        bool raised = true;
        base::Thread server([&] {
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
    // Stands in for the window until there is one: it takes the requests now and passes them on at
    // attach.
    auto pending = std::make_shared<PendingWindow>();
    base::Thread listener([&] {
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
    // After attach, later requests go straight to the real window.
    pending->hide();
    EXPECT_EQ(window->requests().back(), "hide");
}

/// A lock of the test's own, in a folder of its own, and a clock that only the waits move on.
class InstanceLockTest : public ::testing::Test {
protected:
    [[nodiscard]] std::unique_ptr<LockHolder> hold() const { return std::make_unique<LockHolder>(name, dir.path()); }
    [[nodiscard]] InstanceClaim claim() const { return InstanceClaim(name, dir.path()); }
    // The clock reads now through the fixture, so it sees every step that a sleeper adds.
    [[nodiscard]] Clock clock() {
        return [this] { return now; };
    }
    /// A wait that moves the clock on and, at the `at`-th wait, does `then`.
    [[nodiscard]] Sleep sleeper(int at = -1, std::function<void()> then = {}) {
        return [this, at, then](std::chrono::milliseconds step) {
            now += step;
            // The first wait counts as 1, so an at of -1 or 0 never fires. The count belongs to
            // the fixture, not to the sleeper, so a test with several waits sets sleeps back to 0
            // in between.
            if (++sleeps == at) then();
        };
    }

    TempDir dir;
    const ScopedEnv runtime{"XDG_RUNTIME_DIR", nullptr};
    const std::string name = unique_lock_name();
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;
};

TEST_F(InstanceLockTest, WaitingForTheOldInstanceEndsWhenLockAndPortAreFreeOrAfterTwentySeconds) {
    // Only the port is held here, while the lock is already ours, so this shows that a free lock
    // alone does not end the wait.
    LoopbackListener held = listen_anywhere();
    InstanceClaim free_lock = claim();
    ASSERT_TRUE(free_lock.held());
    wait_for_release(free_lock, held.port(), clock(), sleeper());
    // 100 waits over 20 seconds make 200 ms a step.
    EXPECT_EQ(sleeps, 100);
    EXPECT_EQ(now - std::chrono::steady_clock::time_point{}, std::chrono::seconds(20));

    const std::uint16_t free_port = listen_anywhere().port();
    sleeps = 0;
    wait_for_release(free_lock, free_port, clock(), sleeper());
    // With lock and port both free, it returns before the first wait.
    EXPECT_EQ(sleeps, 0);
}

TEST_F(InstanceLockTest, AfterAnUpdateTheNewStartTakesTheLockOnceTheOldInstanceHasEnded) {
    const std::uint16_t free_port = listen_anywhere().port();
    {
        // The block ends the claim that won the lock, so that hold() below can take the same lock
        // again.
        auto old_instance = hold();
        InstanceClaim waiting = claim();
        ASSERT_TRUE(waiting.held_elsewhere());
        // The old instance lets go during the seventh wait, and the check right after it succeeds,
        // so there is no eighth.
        wait_for_release(waiting, free_port, clock(), sleeper(7, [&] { old_instance->release(); }));
        EXPECT_EQ(sleeps, 7);
        EXPECT_TRUE(waiting.held());
    }

    // One that never ends: the new start goes on after 20 s, still without the lock.
    auto stuck = hold();
    InstanceClaim late = claim();
    sleeps = 0;
    wait_for_release(late, free_port, clock(), sleeper());
    EXPECT_EQ(sleeps, 100);
    EXPECT_TRUE(late.held_elsewhere());
}

TEST_F(InstanceLockTest, AStartThatFindsTheLockHeldWaitsForItsHolderToAnswerThenEnds) {
    // The holder listens at once or only after a while, on the single-instance port or on a port
    // it publishes: the start keeps asking, and the holder's window shows.
    struct Case {
        const char* what;
        // The number of the wait during which the holder starts to listen; 0 means before the
        // claim is made.
        int listens_at;
        bool published;
    };
    for (const Case& c : {Case{"published at once", 0, true}, Case{"on the single-instance port, late", 5, false},
                          Case{"published late", 12, true}}) {
        SCOPED_TRACE(c.what);
        sleeps = 0;
        const std::uint16_t single_instance_port = listen_anywhere().port();
        auto holder = hold();
        std::unique_ptr<Peer> peer;
        const auto listen = [&] {
            // A published port is one the system chose, so the start can learn it only from the
            // holder. Otherwise the peer takes the single-instance port, which has been free until
            // now.
            peer = std::make_unique<Peer>(Peer::Kind::Instance, c.published ? 0 : single_instance_port);
            if (c.published) holder->publish(peer->port());
        };
        // Called directly because the sleeper cannot fire at 0.
        if (c.listens_at == 0) listen();
        InstanceClaim second = claim();
        ASSERT_TRUE(second.held_elsewhere());
        EXPECT_EQ(hand_over(second, single_instance_port, clock(), sleeper(c.listens_at, listen)), HandOver::Shown);
        // The holder is reached on the first try after it listens, so the late cases take exactly
        // 5 and 12 waits.
        EXPECT_EQ(sleeps, c.listens_at);
        // Guards the dereference below in case the wait never got as far as starting the peer.
        ASSERT_TRUE(peer);
        peer->finish();
        EXPECT_EQ(peer->window.requests(), (std::vector<std::string>{"show", "restore", "focus", "repaint"}));
    }
}

TEST_F(InstanceLockTest, AHolderThatEndsUnheardLeavesTheStartToRunAndOneThatNeverListensToGiveUp) {
    const std::uint16_t nobody = listen_anywhere().port();
    {
        auto holder = hold();
        InstanceClaim second = claim();
        // The holder goes away at the third wait without ever answering; the start then gets the
        // lock itself and may run.
        EXPECT_EQ(hand_over(second, nobody, clock(), sleeper(3, [&] { holder->release(); })), HandOver::Proceed);
        EXPECT_EQ(sleeps, 3);
        EXPECT_TRUE(second.held());
    }

    auto stuck = hold();
    InstanceClaim third = claim();
    sleeps = 0;
    // The limit is cut to one second here, and 10 waits within it make 100 ms a step.
    EXPECT_EQ(hand_over(third, nobody, clock(), sleeper(), std::chrono::seconds(1)), HandOver::GaveUp);
    EXPECT_EQ(sleeps, 10);
    EXPECT_TRUE(third.held_elsewhere());
}

}  // namespace
}  // namespace brimvale::desktop
