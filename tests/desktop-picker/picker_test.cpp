#include "desktop/folder_picker.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "virtual_display.h"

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
int wait_for_picker() {
    return run("timeout 20 xdotool search --sync --name 'Where is World of Warcraft installed' >/dev/null");
}

/// Plays the person at the keyboard until the picker has closed: `keys` once its window shows,
/// again when the picker has not closed within 3 s (a busy machine may draw the dialog after the
/// first keys came), and Escape after the last attempt, so that a picker that took none of it
/// closes and the test fails instead of hanging. Whether the window titled as the picker showed.
bool play(const std::atomic<bool>& closed, const std::string& keys, const std::string& screenshot = {}) {
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
        if (wait_for_picker() != 0) continue;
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

TEST(FolderPicker, WithoutADisplayItCountsAsACancel) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(pick_folder(k_title), std::nullopt);
}

TEST(FolderPicker, OpensTitledAndGivesTheTypedFolderOrNoneOnEscape) {
    const Scratch scratch;
    const testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    fs::create_directories(BRIMVALE_TEST_OUTPUT);

    // The picker runs on this thread until it closes; another plays the person at the keyboard:
    // the location field, the game folder's name (the picker opens in the home folder that holds
    // it) over whatever the field holds, and Delete for the completion GTK offers after it. A
    // short name, typed slowly: GTK completes the text while it is typed.
    std::atomic<bool> closed = false;
    bool shown = false;
    std::thread person([&] {
        shown = play(closed,
                     "xdotool key ctrl+l && sleep 0.5 && xdotool key ctrl+a && xdotool type --delay 50 '" +
                         scratch.game().filename().string() + "' && sleep 0.5 && xdotool key Delete Return",
                     std::string(BRIMVALE_TEST_OUTPUT) + "/picker.png");
    });
    const auto chosen = pick_folder(k_title);
    closed = true;
    person.join();
    EXPECT_TRUE(shown) << "no window titled as the picker";
    EXPECT_EQ(chosen, scratch.game());

    closed = false;
    std::thread cancel([&] { shown = play(closed, "xdotool key Escape"); });
    const auto cancelled = pick_folder(k_title);
    closed = true;
    cancel.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(cancelled, std::nullopt);
}

}  // namespace
}  // namespace brimvale::desktop
