#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "program.h"

namespace brimvale::desktop::testing {

using console::testing::Program;

/// The desktop program's window title.
inline constexpr std::string_view k_program_title = "Brimvale Companion";

/// The sample "World of Warcraft" folder in examples/.
[[nodiscard]] std::filesystem::path sample_game();

/// Whether the desktop program's single-instance port is free: a test without a network of its
/// own shares it with whatever else runs on the machine.
[[nodiscard]] bool instance_port_free();

/// A private X display for one test: an Xvfb on a display number it finds free, ended with the
/// object. Programs started through `start` draw on it.
class VirtualDisplay {
public:
    /// On a display number drawn at random; throws when none starts (20 tries of 30 s at most).
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// ":N".
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

/// Runs a helper command (xdotool, import) on the display: its exit code and standard output.
struct CommandResult {
    int code = -1;
    std::string out;
};
CommandResult run_command(const VirtualDisplay& display, const std::vector<std::string>& words);

/// The shell command line (xdotool) that chooses the folder `name`, which sits in the folder
/// GTK's file chooser shows, as a person would: the location field, the name typed slowly over
/// what the field holds (GTK completes the text while it is typed), then Delete for the
/// completion it offers after it, and Return.
[[nodiscard]] std::string gtk_chooser_keys(std::string_view name);

/// A labelled thing a window drew, in window pixels.
struct Widget {
    std::string kind;
    std::string label;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// The list of widgets the program's last drawn frame wrote (through BRIMVALE_WIDGET_MAP).
class WidgetMap {
public:
    explicit WidgetMap(std::filesystem::path path) : m_path(std::move(path)) {}
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::vector<Widget> read() const;
    /// The widget of this kind and label (any kind when empty) once it was drawn.
    [[nodiscard]] std::optional<Widget> wait_for(std::string_view kind, std::string_view label,
                                                 std::chrono::milliseconds timeout) const;
    /// Waits until no such widget is drawn any more.
    [[nodiscard]] bool wait_gone(std::string_view kind, std::string_view label, std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path m_path;
};

/// One top-level window on the display, as a window manager would handle it.
class Window {
public:
    /// The window with exactly this title, found with xdotool; none after `timeout`.
    [[nodiscard]] static std::optional<Window> find(const VirtualDisplay& display, std::string_view title,
                                                    std::chrono::milliseconds timeout);
    /// How many windows with exactly this title exist now; -1 where no search could tell.
    [[nodiscard]] static int count(const VirtualDisplay& display, std::string_view title);

    [[nodiscard]] unsigned long id() const { return m_id; }
    /// Mapped on the screen.
    [[nodiscard]] bool viewable() const;
    [[nodiscard]] bool wait_viewable(std::chrono::milliseconds timeout) const;
    /// Holds the keyboard focus.
    [[nodiscard]] bool focused() const;
    /// Takes the keyboard focus, as a click on its title bar would.
    void focus() const;

    /// A left click at (x, y) inside the window, or on the middle of a widget.
    void click(int x, int y) const;
    void click(const Widget& widget) const;
    /// Turns the mouse wheel `notches` times over (x, y): down when positive, up when negative.
    void scroll(int x, int y, int notches) const;
    /// Keys as xdotool names them ("Escape", "ctrl+a"), to the focused window.
    void key(std::string_view keys) const;
    /// Types text into the focused window.
    void type(std::string_view text) const;
    /// A PNG of the window's contents.
    void screenshot(const std::filesystem::path& png) const;

    /// What a window manager does on "minimise" (the window is unmapped and marked iconic) and
    /// on the close button (WM_DELETE_WINDOW), and what hiding from outside looks like.
    void minimise() const;
    void request_close() const;
    void unmap() const;
    /// Maps it again after `unmap`.
    void map() const;

private:
    Window(const VirtualDisplay& display, unsigned long id) : m_display(&display), m_id(id) {}
    /// The xdotool words that bring the pointer to (x, y) inside the window.
    [[nodiscard]] std::vector<std::string> pointer_to(int x, int y) const;
    const VirtualDisplay* m_display;
    unsigned long m_id;
};

/// Starts `exe` with `args` on `display`; its standard output and error go to `<prefix>.out`
/// and `<prefix>.err` and its widget list to `map`.
[[nodiscard]] std::unique_ptr<Program> start_on(const VirtualDisplay& display, const std::filesystem::path& exe,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& prefix, const WidgetMap& map);

/// Polls `condition` every 20 ms until it holds or `timeout` passes.
template <typename Condition>
bool eventually(std::chrono::milliseconds timeout, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace brimvale::desktop::testing
