#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/loopback.h"
#include "test_paths.h"

extern char** environ;

namespace brimvale::desktop::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string shell_word(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

/// The xdotool pattern (an extended regular expression) for exactly this window title.
std::string title_pattern(std::string_view title) {
    std::string pattern = "^";
    for (const char c : title) {
        if (std::string_view(".^$*+?()[]{}|\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    pattern += '$';
    return pattern;
}

/// A connection of our own to the display, for what a window manager would do.
class XConnection {
public:
    explicit XConnection(const VirtualDisplay& display) : m_display(XOpenDisplay(display.name().c_str())) {
        if (m_display == nullptr) throw std::runtime_error("cannot open display " + display.name());
    }
    ~XConnection() { XCloseDisplay(m_display); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return m_display; }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

private:
    Display* m_display;
};

}  // namespace

fs::path sample_game() { return fs::path(BRIMVALE_SOURCE_DIR) / "examples" / "game" / "World of Warcraft"; }

bool instance_port_free() {
    constexpr std::uint16_t k_instance_port = 47652;
    return platform::LoopbackListener::bind(k_instance_port, platform::instance_port_reuse()).has_value();
}

namespace {

// Starts Xvfb on display `number` and waits until it accepts clients: its process, or none when
// it did not start (the number taken, say).
std::optional<pid_t> start_xvfb(int number) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Xvfb writes the display number to this descriptor once it accepts clients.
    std::string fd = std::to_string(fds[1]);
    // Built piece by piece: GCC 12's release build warns falsely about ":" + text.
    std::string display = ":";
    display += std::to_string(number);
    // -noreset: a server resets when its last client leaves, and drops a client still being set
    // up then; the test's helpers come and go while the program connects. The screen holds a
    // window of 1200 by 1000.
    std::vector<std::string> words{"Xvfb", display, "-displayfd", fd, "-screen", "0", "1600x1200x24",
                                   "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    std::string answer;
    pollfd ready{fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;  // it ended
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // A client must get in too: a server just ending on this number may have taken its socket.
    Display* client = answer.find('\n') != std::string::npos ? XOpenDisplay(display.c_str()) : nullptr;
    if (client == nullptr) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    XCloseDisplay(client);
    return pid;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // A display number of its own, drawn at random: the lowest free one, which every display
    // would otherwise take, is the one that a display of another test may be giving up.
    std::random_device random;
    std::uniform_int_distribution<int> numbers(100, 30000);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = numbers(random);
        if (const auto pid = start_xvfb(number)) {
            m_pid = *pid;
            m_name = ':';
            m_name += std::to_string(number);
            return;
        }
    }
    throw std::runtime_error("Xvfb did not start");
}

VirtualDisplay::~VirtualDisplay() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

CommandResult run_command(const VirtualDisplay& display, const std::vector<std::string>& words) {
    // Each helper gets a time limit: a display that stops answering must not hang the test.
    std::string line = "DISPLAY=" + display.name() + " timeout 20";
    for (const auto& word : words) {
        line += ' ';
        line += shell_word(word);
    }
    line += " 2>/dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return {};
    CommandResult result;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = ::pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string gtk_chooser_keys(std::string_view name) {
    return "xdotool key ctrl+l && sleep 0.5 && xdotool key ctrl+a && xdotool type --delay 50 " + shell_word(name) +
           " && sleep 0.5 && xdotool key Delete Return";
}

std::vector<Widget> WidgetMap::read() const {
    std::vector<Widget> widgets;
    std::istringstream lines(console::testing::read_text(m_path));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Widget widget;
        std::string x, y, width, height;
        if (!std::getline(fields, widget.kind, '\t') || !std::getline(fields, x, '\t') ||
            !std::getline(fields, y, '\t') || !std::getline(fields, width, '\t') || !std::getline(fields, height, '\t')) {
            continue;
        }
        std::getline(fields, widget.label);
        widget.x = std::stoi(x);
        widget.y = std::stoi(y);
        widget.width = std::stoi(width);
        widget.height = std::stoi(height);
        widgets.push_back(std::move(widget));
    }
    return widgets;
}

std::optional<Widget> WidgetMap::wait_for(std::string_view kind, std::string_view label,
                                          std::chrono::milliseconds timeout) const {
    std::optional<Widget> found;
    (void)eventually(timeout, [&] {
        for (Widget& widget : read()) {
            if (widget.label == label && (kind.empty() || widget.kind == kind)) {
                found = std::move(widget);
                return true;
            }
        }
        return false;
    });
    return found;
}

bool WidgetMap::wait_gone(std::string_view kind, std::string_view label, std::chrono::milliseconds timeout) const {
    return eventually(timeout, [&] {
        for (const Widget& widget : read()) {
            if (widget.label == label && (kind.empty() || widget.kind == kind)) return false;
        }
        return true;
    });
}

namespace {

/// Runs `function` of tests/common/window_search.sh, the window search of every window test, over
/// the windows with exactly this title.
CommandResult search_windows(const VirtualDisplay& display, const char* function, std::string_view title) {
    return run_command(display, {"bash", "-c", ". \"$0\" && \"$@\"",
                                 std::string(BRIMVALE_SOURCE_DIR) + "/tests/common/window_search.sh", function,
                                 "--name", title_pattern(title)});
}

}  // namespace

std::optional<Window> Window::find(const VirtualDisplay& display, std::string_view title,
                                   std::chrono::milliseconds timeout) {
    std::optional<Window> found;
    (void)eventually(timeout, [&] {
        const CommandResult result = search_windows(display, "first_window", title);
        if (result.code != 0 || result.out.empty()) return false;
        found = Window(display, std::stoul(result.out));
        return true;
    });
    return found;
}

int Window::count(const VirtualDisplay& display, std::string_view title) {
    const CommandResult result = search_windows(display, "count_windows", title);
    return result.code == 0 && !result.out.empty() ? std::stoi(result.out) : -1;
}

bool Window::viewable() const {
    const XConnection x(*m_display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.get(), m_id, &attributes) == 0) return false;
    return attributes.map_state == IsViewable;
}

bool Window::wait_viewable(std::chrono::milliseconds timeout) const {
    return eventually(timeout, [&] { return viewable(); });
}

bool Window::focused() const {
    const XConnection x(*m_display);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.get(), &focus, &revert);
    return focus == m_id;
}

void Window::focus() const {
    (void)run_command(*m_display, {"xdotool", "windowfocus", "--sync", std::to_string(m_id)});
}

std::vector<std::string> Window::pointer_to(int x, int y) const {
    // A pointer already at the place would keep xdotool's --sync waiting for a move that never
    // comes (until the command's time limit, without the click): it comes from beside the place.
    const std::string id = std::to_string(m_id);
    return {"xdotool", "mousemove", "--window", id, std::to_string(x + 1), std::to_string(y + 1),
            "mousemove", "--window", id, "--sync", std::to_string(x), std::to_string(y)};
}

void Window::click(int x, int y) const {
    std::vector<std::string> words = pointer_to(x, y);
    words.insert(words.end(), {"click", "1"});
    (void)run_command(*m_display, words);
}

void Window::click(const Widget& widget) const { click(widget.x + widget.width / 2, widget.y + widget.height / 2); }

void Window::scroll(int x, int y, int notches) const {
    std::vector<std::string> words = pointer_to(x, y);
    words.insert(words.end(), {"click", "--repeat", std::to_string(notches > 0 ? notches : -notches), "--delay", "30",
                               notches > 0 ? "5" : "4"});
    (void)run_command(*m_display, words);
}

void Window::key(std::string_view keys) const { (void)run_command(*m_display, {"xdotool", "key", std::string(keys)}); }

void Window::type(std::string_view text) const {
    (void)run_command(*m_display, {"xdotool", "type", "--delay", "20", std::string(text)});
}

void Window::screenshot(const fs::path& png) const {
    (void)run_command(*m_display, {"import", "-window", std::to_string(m_id), png.string()});
}

void Window::minimise() const {
    const XConnection x(*m_display);
    const Atom state = x.atom("WM_STATE");
    const long iconic[2] = {IconicState, None};
    XChangeProperty(x.get(), m_id, state, state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(iconic),
                    2);
    XUnmapWindow(x.get(), m_id);
    XSync(x.get(), False);
}

void Window::request_close() const {
    const XConnection x(*m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_id;
    event.xclient.message_type = x.atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.get(), m_id, False, NoEventMask, &event);
    XSync(x.get(), False);
}

void Window::unmap() const {
    const XConnection x(*m_display);
    XUnmapWindow(x.get(), m_id);
    XSync(x.get(), False);
}

void Window::map() const {
    const XConnection x(*m_display);
    XMapWindow(x.get(), m_id);
    XSync(x.get(), False);
}

std::unique_ptr<Program> start_on(const VirtualDisplay& display, const fs::path& exe,
                                  const std::vector<std::string>& args, const fs::path& prefix, const WidgetMap& map) {
    // A list left by an earlier run would be read as this program's.
    std::error_code ignored;
    fs::remove(map.path(), ignored);
    // The program inherits this process's environment.
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("BRIMVALE_WIDGET_MAP", map.path().c_str(), 1);
    return std::make_unique<Program>(exe, args, prefix);
}

}  // namespace brimvale::desktop::testing
