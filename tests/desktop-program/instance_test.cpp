// One desktop program per user, however it is started: two starts at the same instant, a port
// that something else holds, a holder of the lock that is slow to listen.
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/single_instance.h"
#include "fake_panel.h"
#include "harness.h"
#include "lock_holder.h"
#include "platform/loopback.h"
#include "test_paths.h"

namespace brimvale::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using console::testing::ScratchDir;
using platform::LoopbackListener;

// Runs the real program as separate processes on a virtual display and tells from exit codes,
// window counts and tray registrations which start stayed. Starts within a test get the same
// arguments, so they share one settings folder. start() ties the program to the display and the
// widget list, and window_of() then waits until it has a window with something drawn in it. A
// start that hands over must end with 0, while the one that stays has no exit code until the test
// stops it.
class OneInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a busy port gives a skipped
        // test and not a failed one.
        if (!instance_port_free()) GTEST_SKIP() << "the single-instance port is in use on this machine";
    }

    [[nodiscard]] std::vector<std::string> args() const { return {"--config-dir", settings.string()}; }
    [[nodiscard]] std::unique_ptr<Program> start(std::string_view name) {
        return start_on(display, BRIMVALE_EXE, args(), shots / name, map);
    }
    /// The program's window once it has drawn its first frame.
    [[nodiscard]] std::optional<Window> window_of(const Program& program) {
        // A window can exist before anything is drawn in it, so the text in the widget list is
        // awaited too. Each wait has its own 60 s.
        auto window = Window::find(display, k_program_title, 60s);
        if (!window || !map.wait_for("text", "Brimvale Companion", 60s)) {
            // Records the failure without leaving the test, so a caller must assert on the
            // returned optional before using it.
            ADD_FAILURE() << "no window: " << program.err();
            return std::nullopt;
        }
        return window;
    }

    const fs::path shots = fs::path(BRIMVALE_TEST_DIR) / "screenshots";
    ScratchDir scratch;
    // Must stay declared after scratch, whose path it needs: members are initialised in
    // declaration order. map depends on shots in the same way.
    fs::path settings = scratch.path() / "settings";
    VirtualDisplay display;
    WidgetMap map{shots / fmt::format("{}.widgets", ::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

TEST_F(OneInstance, TwentyPairsOfStartsAtTheSameInstantGiveOneProgramEachTime) {
    const auto panel = FakePanel::start();
    ASSERT_NE(panel, nullptr);
    for (int pair = 1; pair <= 20; ++pair) {
        SCOPED_TRACE(pair);
        // Two double-clicks at once: the programs start side by side.
        auto first = start("pair-first");
        auto second = std::make_unique<Program>(BRIMVALE_EXE, args(), shots / "pair-second");
        std::optional<int> ended;
        Program* running = nullptr;
        // wait_for(0ms) polls: it gives the exit code of an ended process, or nullopt while it
        // runs. Whichever start has ended, running is set to the other one.
        ASSERT_TRUE(eventually(60s, [&] {
            if ((ended = first->wait_for(0ms))) running = second.get();
            if (!ended && (ended = second->wait_for(0ms))) running = first.get();
            return ended.has_value();
        })) << "neither start handed over to the other";
        EXPECT_EQ(ended, 0) << first->err() << second->err();
        const auto window = window_of(*running);
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->wait_viewable(30s));
        // The panel outlives all the pairs, so its count adds up: after pair 3 it must be 3, and
        // an icon from the start that handed over would make it 4.
        EXPECT_TRUE(panel->wait_for_item(static_cast<std::size_t>(pair)));
        // Settled: still one window, one process, one icon.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(Window::count(display, k_program_title), 1);
        EXPECT_EQ(running->wait_for(0ms), std::nullopt) << running->err();
        EXPECT_EQ(panel->registrations(), static_cast<std::size_t>(pair));
        running->stop();
        // The old window must be gone before the next pair, or window_of() could find it and the
        // count of one would be wrong.
        ASSERT_TRUE(eventually(30s, [&] { return Window::count(display, k_program_title) == 0; }));
    }
}

TEST_F(OneInstance, WithThePortHeldBySomethingElseASecondStartStillFindsTheProgram) {
    // Takes connections and never says a word.
    auto foreign = LoopbackListener::bind(k_instance_port, platform::instance_port_reuse());
    ASSERT_TRUE(foreign) << foreign.error();
    auto program = start("foreign-port");
    const auto window = window_of(*program);
    ASSERT_TRUE(window);
    // Hidden first, so that the window being viewable again later shows that the second start
    // reached this program.
    window->unmap();
    ASSERT_FALSE(window->viewable());

    auto second = std::make_unique<Program>(BRIMVALE_EXE, args(), shots / "foreign-port-second");
    EXPECT_EQ(second->wait_for(30s), 0) << second->err();
    EXPECT_TRUE(window->wait_viewable(10s));
    EXPECT_EQ(Window::count(display, k_program_title), 1);
    program->stop();
}

TEST_F(OneInstance, AStartThatFindsTheLockHeldWaitsForItsHolderToListenAndEnds) {
    // A holder as slow as the first program after a login under Wine: it listens 3 s late.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr) << "the test runs with a runtime folder of its own";
    // Taken before the program starts and kept to the end of the test, so the start finds the lock
    // held throughout.
    platform::testing::LockHolder holder(std::string(k_instance_lock), runtime);
    auto program = start("lock-held");
    std::this_thread::sleep_for(3s);
    // Binding here also checks that the start left the port alone while it waited.
    auto listener = LoopbackListener::bind(k_instance_port, platform::instance_port_reuse());
    ASSERT_TRUE(listener) << "the start took the port although the lock was held";
    auto connection = listener->accept();
    ASSERT_TRUE(connection);
    // Bounds the read below, so a start that connects but sends nothing fails the test and does
    // not hang it.
    ASSERT_TRUE(connection->set_receive_timeout(5s));
    EXPECT_EQ(connection->read_exact(k_show_request.size()), k_show_request);
    ASSERT_TRUE(connection->send_all(k_instance_reply));
    EXPECT_EQ(program->wait_for(30s), 0) << program->err();
    EXPECT_EQ(Window::count(display, k_program_title), 0);
}

}  // namespace
}  // namespace brimvale::desktop::testing
