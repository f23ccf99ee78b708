#include "desktop/folder_picker.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/tray.h"
#include "fake_panel.h"
#include "recording_ui.h"
#include "harness.h"
#include "test_paths.h"

namespace brimvale::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_title = "Where is World of Warcraft installed?";

/// Runs a shell command line; its exit code.
int run(const std::string& command) { return std::system(command.c_str()); }

/// A scratch home for GTK's own files, with a game folder in it; GTK's settings in memory and
/// no accessibility bus, since the test runs without a session bus.
class Scratch {
public:
    Scratch() : m_root(fs::temp_directory_path() / ("picker-test-" + std::to_string(::getpid()))) {
        fs::remove_all(m_root);
        fs::create_directories(game() / "_retail_");
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("HOME", m_root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    }
    ~Scratch() { fs::remove_all(m_root); }
    [[nodiscard]] fs::path game() const { return m_root / "World of Warcraft"; }

private:
    fs::path m_root;
};

/// Waits (at most 20 s) for the picker's window, found by its title.
bool wait_for_picker(const testing::VirtualDisplay& display) {
    return testing::Window::find(display, k_title, std::chrono::seconds(20)).has_value();
}

/// Plays the person at the keyboard until the picker has closed: `keys` once its window shows,
/// again when the picker has not closed within 3 s (a busy machine may draw the dialog after the
/// first keys came), and Escape after the last attempt, so that a picker that took none of it
/// closes and the test fails instead of hanging. Whether the window titled as the picker showed.
bool play(const testing::VirtualDisplay& display, const std::atomic<bool>& closed, const std::string& keys,
          const std::string& screenshot = {}) {
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
        if (!wait_for_picker(display)) continue;
        shown = true;
        if (attempt == 0 && !screenshot.empty()) run("import -window root '" + screenshot + "'");
        run(keys);
        for (int i = 0; i < 30 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    while (!closed) {
        run("xdotool key Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return shown;
}

/// A display for the picker, and the folder for its screenshots.
class PickerOnADisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        fs::create_directories(BRIMVALE_TEST_OUTPUT);
    }

    const Scratch scratch;
    const testing::VirtualDisplay display;
};

TEST(FolderPicker, WithoutADisplayItCountsAsACancel) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(pick_folder(k_title), std::nullopt);
}

TEST_F(PickerOnADisplay, OpensTitledAndGivesTheTypedFolderOrNoneOnEscape) {
    // The picker runs on this thread until it closes; another plays the person at the keyboard.
    std::atomic<bool> closed = false;
    bool shown = false;
    std::thread person([&] {
        shown = play(display, closed, testing::gtk_chooser_keys(scratch.game().filename().string()),
                     std::string(BRIMVALE_TEST_OUTPUT) + "/picker.png");
    });
    const auto chosen = pick_folder(k_title);
    closed = true;
    person.join();
    EXPECT_TRUE(shown) << "no window titled as the picker";
    EXPECT_EQ(chosen, scratch.game());

    closed = false;
    std::thread cancel([&] { shown = play(display, closed, "xdotool key Escape"); });
    const auto cancelled = pick_folder(k_title);
    closed = true;
    cancel.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(cancelled, std::nullopt);
}

// The tray's thread holds GLib's default main context for as long as the tray lives, so the
// dialog runs there while this thread waits; the tray goes on answering the panel meanwhile.
TEST_F(PickerOnADisplay, WithATrayRunningOpensAndTheTrayKeepsAnswering) {
    const auto panel = testing::FakePanel::start();
    ASSERT_NE(panel, nullptr);
    auto channel = companion::make_channel<TrayEvent>();
    const auto tray = build_tray(channel.sender, std::make_shared<testing::RecordingWindow>());
    ASSERT_NE(tray, nullptr);
    const auto item = panel->wait_for_item(1);
    ASSERT_TRUE(item);

    std::atomic<bool> closed = false;
    bool shown = false;
    std::string title_while_open;
    std::thread person([&] {
        if (wait_for_picker(display)) {
            const testing::Variant title = panel->item_property(*item, "Title");
            if (title) title_while_open = g_variant_get_string(title.get(), nullptr);
        }
        shown = play(display, closed, testing::gtk_chooser_keys(scratch.game().filename().string()));
    });
    const auto chosen = pick_folder(k_title);
    closed = true;
    person.join();
    EXPECT_TRUE(shown) << "no window titled as the picker";
    EXPECT_EQ(title_while_open, "Brimvale Companion");
    EXPECT_EQ(chosen, scratch.game());
}

}  // namespace
}  // namespace brimvale::desktop
