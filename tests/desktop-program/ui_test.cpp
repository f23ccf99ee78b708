// The drawing interface as the window shows it: a gallery of every block, clicked like a person.
#include <gtest/gtest.h>

#include "harness.h"
#include "test_paths.h"

namespace brimvale::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowUi : public ::testing::Test {
protected:
    void SetUp() override {
        gallery = start_on(display, UI_GALLERY_EXE, arguments(), shots / name, map);
        auto found = Window::find(display, "Brimvale Gallery", 60s);
        ASSERT_TRUE(found) << gallery->err();
        window.emplace(*found);
        ASSERT_TRUE(map.wait_for("text", "Gallery", 60s)) << gallery->err();
    }

    /// Clicks the widget once it is drawn.
    void click(std::string_view kind, std::string_view label) {
        const auto widget = map.wait_for(kind, label, 10s);
        ASSERT_TRUE(widget) << kind << " " << label;
        window->click(*widget);
    }
    bool said(std::string_view line) { return gallery->wait_for_out(std::string(line) + "\n", 10s); }
    [[nodiscard]] virtual std::vector<std::string> arguments() const { return {}; }
    /// Adds xdotool's words that move the pointer onto the middle of a widget, at once.
    void move_onto(const Widget& widget, std::vector<std::string>& words) const {
        words.insert(words.end(), {"mousemove", "--window", std::to_string(window->id()),
                                   std::to_string(widget.x + widget.width / 2),
                                   std::to_string(widget.y + widget.height / 2)});
    }

    // Screenshots stay beside the test, to be looked at; the tests run side by side.
    const fs::path shots = fs::path(BRIMVALE_TEST_DIR) / "screenshots";
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    VirtualDisplay display;
    WidgetMap map{shots / (name + ".widgets")};
    std::unique_ptr<Program> gallery;
    std::optional<Window> window;
};

TEST_F(WindowUi, ButtonsBoxesAndFieldsAnswerClicksAndTyping) {
    window->screenshot(shots / "gallery.png");
    click("button", "Plain");
    EXPECT_TRUE(said("clicked Plain"));
    click("checkbox", "Tick me");
    EXPECT_TRUE(said("ticked true"));
    click("button", "Disabled");
    click("field", "name");
    window->type("abc");
    EXPECT_TRUE(said("typed abc"));
    EXPECT_EQ(gallery->out().find("clicked Disabled"), std::string::npos);

    window->request_close();
    EXPECT_EQ(gallery->wait_for(30s), 0) << gallery->err();
    EXPECT_TRUE(gallery->out().ends_with("closing\nended\n")) << gallery->out();
}

TEST_F(WindowUi, AtTheSmallestSizeLabelsWrapInsideTheirCard) {
    const auto box = map.wait_for("checkbox", "Analyze my pulls (upload a ~2 KB summary after each pull)", 10s);
    ASSERT_TRUE(box);
    const int single_line = box->height;
    (void)run_command(display, {"xdotool", "windowsize", std::to_string(window->id()), "480", "520"});
    ASSERT_TRUE(eventually(10s, [&] {
        const auto now = map.wait_for("checkbox", "Analyze my pulls (upload a ~2 KB summary after each pull)", 1s);
        return now && now->height > single_line;
    }));
    const auto wrapped = map.wait_for("checkbox", "Analyze my pulls (upload a ~2 KB summary after each pull)", 1s);
    ASSERT_TRUE(wrapped);
    // Inside the panel's margin of 20 and the card's of 14.
    EXPECT_LE(wrapped->x + wrapped->width, 480 - 20 - 14);
    window->screenshot(shots / "gallery-480x520.png");
}

TEST_F(WindowUi, OnlyItsOwnButtonClosesADialog) {
    const auto plain = map.wait_for("button", "Plain", 10s);
    ASSERT_TRUE(plain);
    click("primary", "Open dialog");
    ASSERT_TRUE(map.wait_for("modal", "dialog", 10s));
    ASSERT_TRUE(map.wait_for("primary", "Close dialog", 10s));
    window->screenshot(shots / "dialog.png");

    // Escape and a click beside the dialog, on a button under the dim: neither does anything.
    window->key("Escape");
    window->click(*plain);
    click("primary", "Close dialog");
    EXPECT_TRUE(said("dialog closed"));
    EXPECT_TRUE(map.wait_gone("modal", "dialog", 10s));
    EXPECT_EQ(gallery->out().find("clicked Plain"), std::string::npos) << gallery->out();

    // With the dialog gone the window answers again.
    click("button", "Plain");
    EXPECT_TRUE(said("clicked Plain"));
}

/// The gallery with frames that take longer than a click.
class SlowWindowUi : public WindowUi {
protected:
    [[nodiscard]] std::vector<std::string> arguments() const override { return {"--slow-frames"}; }
};

TEST_F(SlowWindowUi, ClicksQuickerThanAFrameEachLandWhereTheyWereMade) {
    // Three clicks on three buttons, all while one frame is drawn (xdotool's own click waits
    // 100 ms between press and release).
    std::vector<std::string> burst{"xdotool"};
    for (const char* label : {"One", "Two", "Three"}) {
        const auto button = map.wait_for("button", label, 10s);
        ASSERT_TRUE(button) << label;
        move_onto(*button, burst);
        burst.insert(burst.end(), {"mousedown", "1", "mouseup", "1"});
    }
    (void)run_command(display, burst);
    ASSERT_TRUE(said("clicked Three")) << gallery->out();
    EXPECT_NE(gallery->out().find("clicked One\nclicked Two\nclicked Three\n"), std::string::npos) << gallery->out();

    // A press on a button under the dialog's dim that frames have seen, then its release and a
    // click on the dialog's own button while the next frame is drawn.
    click("primary", "Open dialog");
    const auto close = map.wait_for("primary", "Close dialog", 10s);
    const auto plain = map.wait_for("button", "Plain", 10s);
    ASSERT_TRUE(close && plain);
    std::vector<std::string> press{"xdotool"};
    move_onto(*plain, press);
    press.insert(press.end(), {"mousedown", "1"});
    (void)run_command(display, press);
    std::this_thread::sleep_for(1s);
    std::vector<std::string> release_and_click{"xdotool", "mouseup", "1"};
    move_onto(*close, release_and_click);
    release_and_click.insert(release_and_click.end(), {"mousedown", "1", "mouseup", "1"});
    (void)run_command(display, release_and_click);
    EXPECT_TRUE(said("dialog closed")) << gallery->out();
    EXPECT_EQ(gallery->out().find("clicked Plain"), std::string::npos) << gallery->out();
}

}  // namespace
}  // namespace brimvale::desktop::testing
