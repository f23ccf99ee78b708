// The desktop program at rest, set up and linked to the stand-in service in this process, on a
// game folder inside a Wine prefix whose generated "system.reg" (Wine's layout) holds the game's
// key among a few megabytes of others, and whose account holds a generated saved-variables file:
// its CPU time per minute with the window hidden in the tray and with it shown, and its peak
// resident memory. An empty GLFW window runs beside it on the same Xvfb display (Mesa's software
// renderer) and is measured in turns with it, hidden when the program is and shown when it is, so
// that the program's own share shows. Every process of the run stays on one CPU; measuring starts
// once start-up has settled.
// With --wine, the Windows build's Brimvale.exe is then measured the same way under Wine, beside
// the same empty window built for Windows: each in a Wine prefix of its own on an Xvfb of its own
// with a Wine virtual desktop (whose notification area takes the tray icon), counting every
// process of its prefix, the prefix's wineserver too.
// Usage: bench_desktop [--seconds S (60)] [--size MB (30)] [--registry MB (10)] [--turns N (6)]
//                      [--wine WINDOWS_BUILD_DIR]
// It runs itself through tests/desktop-program/isolated: a keyring for the token, a session bus
// where this process plays the tray's panel, and a loopback network of its own for the
// single-instance port.
#include "common/timing.h"
#include "companion/context.h"
#include "fake-service/fake_service.h"
#include "fake_panel.h"
#include "generate.h"
#include "harness.h"
#include "setup/bundle.h"
#include "test_paths.h"
#include "wine_registry.h"

#include <fmt/format.h>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace brimvale;
using console::testing::Program;
using desktop::testing::FakePanel;
using desktop::testing::VirtualDisplay;
using desktop::testing::Window;

constexpr std::string_view k_token = "bench-token";
constexpr std::string_view k_title = "Brimvale Companion";
constexpr std::string_view k_empty_title = "Empty window";

/// CPU seconds the process has used so far, all its threads together.
double cpu_seconds(pid_t pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name in parentheses; utime and stime are the 12th and 13th of them.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double peak_rss_mb(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return static_cast<double>(std::atol(line.c_str() + 6)) / 1024.0;
    }
    return -1;
}

/// The machine's load: other engineers' builds share it.
double load_average() {
    double one_minute = -1;
    std::ifstream("/proc/loadavg") >> one_minute;
    return one_minute;
}

/// CPU seconds used so far by what is measured: one process, or a Wine prefix's processes.
using Meter = std::function<double()>;

Meter process_meter(pid_t pid) {
    return [pid] { return cpu_seconds(pid); };
}

/// Every process that runs in the Wine prefix `prefix` (its environment names it): the
/// program, the prefix's wineserver and the services and desktop that Wine starts for it. The
/// CPU of a process counts from when it is first seen, or from its start when it starts after
/// the first look; what a process used after the last look before it ended is not counted.
class WineTreeMeter {
public:
    explicit WineTreeMeter(fs::path prefix) : m_needle("WINEPREFIX=" + prefix.string()) {}

    double operator()() {
        std::map<pid_t, double> now;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (!in_prefix(pid)) continue;
            now[pid] = cpu_seconds(pid);
        }
        for (const auto& [pid, seconds] : now) {
            const auto last = m_last.find(pid);
            const double used = seconds - (last == m_last.end() ? (m_first_look ? seconds : 0.0) : last->second);
            m_total += used;
            m_by_name[process_name(pid)] += used;
        }
        m_first_look = false;
        m_last = std::move(now);
        return m_total;
    }

    [[nodiscard]] std::size_t processes() const { return m_last.size(); }

    /// Starts a breakdown by process name.
    void mark() {
        (*this)();
        m_by_name.clear();
        m_marked = std::chrono::steady_clock::now();
    }

    /// Since `mark`: CPU seconds per minute of each process name, largest first, over all the
    /// time (the other meter's turns too).
    std::string breakdown() {
        (*this)();
        const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_marked).count() / 60;
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& [name, seconds] : m_by_name) rows.emplace_back(seconds / minutes, name);
        std::ranges::sort(rows, std::greater{});
        std::string text;
        for (const auto& [per_minute, name] : rows) {
            if (per_minute >= 0.005) text += fmt::format("{}{} {:.2f}", text.empty() ? "" : ", ", name, per_minute);
        }
        return text.empty() ? "none" : text;
    }

private:
    static std::string process_name(pid_t pid) {
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return "?";
        return text.substr(open + 1, close - open - 1);
    }

    bool in_prefix(pid_t pid) const {
        std::ifstream file(fmt::format("/proc/{}/environ", pid), std::ios::binary);
        for (std::string variable; std::getline(file, variable, '\0');) {
            if (variable == m_needle) return true;
        }
        return false;
    }

    std::string m_needle;
    std::map<pid_t, double> m_last;
    double m_total = 0;
    bool m_first_look = true;
    std::map<std::string, double> m_by_name;
    std::chrono::steady_clock::time_point m_marked;
};

/// CPU seconds per minute over `span`.
double cpu_per_minute(const Meter& meter, std::chrono::seconds span) {
    const double before = meter();
    std::this_thread::sleep_for(span);
    return (meter() - before) * 60.0 / static_cast<double>(span.count());
}

/// Waits until five seconds in a row each cost under a twentieth of a core (at most 5 min):
/// start-up, the first sync and the window's first frames are over.
void wait_for_rest(const Meter& meter) {
    int quiet = 0;
    for (int second = 0; second < 300 && quiet < 5; ++second) {
        quiet = cpu_per_minute(meter, 1s) < 3.0 ? quiet + 1 : 0;
    }
}

struct Figures {
    double hidden = 0;
    double shown = 0;
    double peak_mb = 0;
    /// Under Wine: the processes counted while hidden, and the CPU by process name.
    std::size_t processes = 0;
    std::string hidden_by_process;
    std::string shown_by_process;
};

struct Loads {
    double low = 1e9;
    double high = 0;
    void note() {
        low = std::min(low, load_average());
        high = std::max(high, load_average());
    }
};

[[noreturn]] void give_up(std::string_view what, const Program& program) {
    fmt::print(stderr, "{}\n{}", what, program.err());
    std::exit(1);
}

/// Starts `exe` on the display without a widget list: a player's program writes none.
std::unique_ptr<Program> start(const VirtualDisplay& display, const fs::path& exe, const std::vector<std::string>& args,
                               const fs::path& prefix) {
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("BRIMVALE_WIDGET_MAP");
    return std::make_unique<Program>(exe, args, prefix);
}

/// Both processes, measured in turns: each turn measures one and then the other for a slice of
/// the span, the first of them alternating, so that a change of the machine's load falls on
/// both alike. CPU seconds per minute of each.
std::pair<double, double> measure_in_turns(const Meter& first, const Meter& second, std::chrono::seconds span,
                                           int turns, Loads& loads) {
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(span) / turns;
    double first_cpu = 0;
    double second_cpu = 0;
    const auto measure = [&](const Meter& meter, double& total) {
        const double before = meter();
        std::this_thread::sleep_for(slice);
        total += meter() - before;
    };
    for (int turn = 0; turn < turns; ++turn) {
        loads.note();
        if (turn % 2 == 0) {
            measure(first, first_cpu);
            measure(second, second_cpu);
        } else {
            measure(second, second_cpu);
            measure(first, first_cpu);
        }
    }
    loads.note();
    const double minutes = std::chrono::duration<double>(slice * turns).count() / 60.0;
    return {first_cpu / minutes, second_cpu / minutes};
}

/// The program started into the tray and the empty window unmapped, measured in turns; then the
/// program shown by a second start, as a player does, and the empty window mapped again.
std::pair<Figures, Figures> measure(const VirtualDisplay& display, const fs::path& settings, const fs::path& scratch,
                                    std::chrono::seconds span, int turns, Loads& loads) {
    const std::vector<std::string> args{"--config-dir", settings.string()};
    std::vector<std::string> hidden_args = args;
    hidden_args.emplace_back("--tray");
    auto program = start(display, BRIMVALE_EXE, hidden_args, scratch / "brimvale");
    const auto window = Window::find(display, k_title, 120s);
    if (!window) give_up("brimvale did not open its window", *program);
    auto empty = start(display, EMPTY_WINDOW_EXE, {}, scratch / "empty");
    const auto empty_window = Window::find(display, k_empty_title, 120s);
    if (!empty_window || !empty_window->wait_viewable(30s)) give_up("the empty window did not open", *empty);
    empty_window->unmap();
    if (!desktop::testing::eventually(30s, [&] { return !empty_window->viewable(); })) {
        give_up("the empty window did not hide", *empty);
    }
    const pid_t pid = static_cast<pid_t>(program->process());
    const pid_t empty_pid = static_cast<pid_t>(empty->process());
    const Meter meter = process_meter(pid);
    const Meter empty_meter = process_meter(empty_pid);
    wait_for_rest(meter);
    wait_for_rest(empty_meter);
    if (window->viewable()) give_up("brimvale --tray showed its window although the panel took the icon", *program);

    Figures figures;
    Figures empty_figures;
    std::tie(figures.hidden, empty_figures.hidden) = measure_in_turns(meter, empty_meter, span, turns, loads);

    auto second = start(display, BRIMVALE_EXE, args, scratch / "brimvale-second");
    if (second->wait_for(60s) != 0) give_up("a second brimvale did not hand over to the first", *second);
    if (!window->wait_viewable(30s)) give_up("the second start did not show the window", *program);
    empty_window->map();
    if (!empty_window->wait_viewable(30s)) give_up("the empty window did not show again", *empty);
    wait_for_rest(meter);
    wait_for_rest(empty_meter);
    std::tie(figures.shown, empty_figures.shown) = measure_in_turns(meter, empty_meter, span, turns, loads);

    figures.peak_mb = peak_rss_mb(pid);
    empty_figures.peak_mb = peak_rss_mb(empty_pid);
    // Closing the window would keep the program in the tray.
    program->stop();
    empty_window->request_close();
    if (!empty->wait_for(30s)) empty->stop();
    return {figures, empty_figures};
}

/// The Windows build's programs, and the stand-in service's origin and the saved-variables text
/// for the program's game.
struct WineRun {
    fs::path program_exe;
    fs::path console_exe;
    fs::path empty_exe;
    std::string origin;
    const std::string* saved = nullptr;
};

constexpr std::string_view k_wine = "/usr/bin/wine";
/// Where the program's game and settings sit in its prefix's drive C.
constexpr std::string_view k_wine_game = "C:\\Program Files (x86)\\World of Warcraft";
constexpr std::string_view k_wine_settings = "C:\\Brimvale settings";

/// Whether the locale that programs started from here take has UTF-8 for its character set.
bool utf8_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lower(value);
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

/// Makes the Wine environment of `prefix` this process's, for the programs it starts next.
void use_prefix(const fs::path& prefix, const VirtualDisplay& display) {
    // Wine makes the Linux names of files in the locale's character set: under the POSIX locale
    // it cannot make a name in another script.
    if (!utf8_locale()) ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("BRIMVALE_WIDGET_MAP");
}

/// Runs `words` under Wine to its end (at most 60 s); gives up unless it succeeds.
void run_wine(const std::vector<std::string>& words, const fs::path& out_prefix, std::string_view what) {
    const auto finished = console::testing::run_to_end(fs::path(k_wine), words, out_prefix);
    if (finished.code != 0) {
        fmt::print(stderr, "{} ended with {}\n{}{}", what, finished.code, finished.out, finished.err);
        std::exit(1);
    }
}

/// A fresh prefix made by the project's script, with a virtual desktop for every window.
void make_prefix(const fs::path& prefix, const VirtualDisplay& display, const fs::path& scratch) {
    use_prefix(prefix, display);
    const auto made = console::testing::run_to_end(WINE_PREFIX_SCRIPT, {"setup", prefix.string()}, scratch / "prefix");
    if (made.code != 0) {
        fmt::print(stderr, "cannot make a Wine prefix in {}\n{}", prefix.string(), made.err);
        std::exit(1);
    }
    run_wine({"reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "bench", "/f"}, scratch / "reg",
             "wine reg");
    run_wine({"reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "bench", "/d", "900x720", "/f"},
             scratch / "reg", "wine reg");
}

void remove_prefix(const fs::path& prefix, const fs::path& scratch) {
    std::ignore = console::testing::run_to_end(WINE_PREFIX_SCRIPT, {"cleanup", prefix.string()}, scratch / "prefix");
}

/// Whether a window with this title is mapped on the display now.
bool window_shown(const VirtualDisplay& display, std::string_view title) {
    const auto window = Window::find(display, title, 0s);
    return window && window->viewable();
}

void make_game_folder(const fs::path& game, const std::string& saved);

/// As `measure`, for the Windows programs under Wine: Brimvale.exe in one prefix, set up and
/// linked through the Windows console program, and the empty window in another, each prefix on
/// a display of its own. The empty window is started hidden for the first span, as the program
/// is, and started again shown for the second.
std::pair<Figures, Figures> measure_wine(const WineRun& run, const fs::path& scratch, std::chrono::seconds span,
                                         int turns, Loads& loads) {
    const VirtualDisplay display;
    const VirtualDisplay empty_display;
    const fs::path prefix = scratch / "wine-program";
    const fs::path empty_prefix = scratch / "wine-empty";
    make_prefix(empty_prefix, empty_display, scratch);
    make_prefix(prefix, display, scratch);
    make_game_folder(prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft", *run.saved);
    // The stand-in service approves the device code at its first poll.
    run_wine({run.console_exe.string(), "--url", run.origin, "--wow-dir", std::string(k_wine_game), "--config-dir",
              std::string(k_wine_settings), "link"},
             scratch / "wine-link", "brimvale-companion.exe link");

    const std::vector<std::string> args{run.program_exe.string(), "--config-dir", std::string(k_wine_settings)};
    std::vector<std::string> hidden_args = args;
    hidden_args.emplace_back("--tray");
    use_prefix(prefix, display);
    auto program = std::make_unique<Program>(fs::path(k_wine), hidden_args, scratch / "wine-brimvale");
    use_prefix(empty_prefix, empty_display);
    auto empty = std::make_unique<Program>(fs::path(k_wine), std::vector<std::string>{run.empty_exe.string(), "--hidden"},
                                           scratch / "wine-empty-hidden");
    WineTreeMeter tree(prefix);
    WineTreeMeter empty_tree(empty_prefix);
    const Meter meter = std::ref(tree);
    const Meter empty_meter = std::ref(empty_tree);
    // Past the 10 s in which a start into the tray shows its window when no icon is shown.
    std::this_thread::sleep_for(15s);
    wait_for_rest(meter);
    wait_for_rest(empty_meter);
    if (program->wait_for(0s)) give_up("Brimvale.exe --tray ended", *program);
    if (empty->wait_for(0s)) give_up("the empty window ended", *empty);
    if (window_shown(display, k_title)) give_up("Brimvale.exe --tray showed its window beside a tray", *program);

    Figures figures;
    Figures empty_figures;
    tree.mark();
    empty_tree.mark();
    std::tie(figures.hidden, empty_figures.hidden) = measure_in_turns(meter, empty_meter, span, turns, loads);
    figures.hidden_by_process = tree.breakdown();
    empty_figures.hidden_by_process = empty_tree.breakdown();
    if (window_shown(display, k_title)) give_up("Brimvale.exe showed its window while measured hidden", *program);
    figures.processes = tree.processes();
    empty_figures.processes = empty_tree.processes();

    use_prefix(prefix, display);
    Program second(fs::path(k_wine), args, scratch / "wine-brimvale-second");
    if (second.wait_for(60s) != 0) give_up("a second Brimvale.exe did not hand over to the first", second);
    const auto window = Window::find(display, k_title, 60s);
    if (!window || !window->wait_viewable(30s)) give_up("the second start did not show the window", *program);
    empty->stop();
    use_prefix(empty_prefix, empty_display);
    empty = std::make_unique<Program>(fs::path(k_wine), std::vector<std::string>{run.empty_exe.string()},
                                      scratch / "wine-empty-shown");
    const auto empty_window = Window::find(empty_display, k_empty_title, 60s);
    if (!empty_window || !empty_window->wait_viewable(30s)) give_up("the empty window did not show", *empty);
    wait_for_rest(meter);
    wait_for_rest(empty_meter);
    tree.mark();
    empty_tree.mark();
    std::tie(figures.shown, empty_figures.shown) = measure_in_turns(meter, empty_meter, span, turns, loads);
    figures.shown_by_process = tree.breakdown();
    empty_figures.shown_by_process = empty_tree.breakdown();

    // The Windows processes themselves: the wine loader becomes them.
    figures.peak_mb = peak_rss_mb(static_cast<pid_t>(program->process()));
    empty_figures.peak_mb = peak_rss_mb(static_cast<pid_t>(empty->process()));
    program->stop();
    empty->stop();
    remove_prefix(prefix, scratch);
    remove_prefix(empty_prefix, scratch);
    return {figures, empty_figures};
}

/// Whether this machine counts instructions for a process: a virtual machine often has no
/// hardware counters.
bool instruction_counters_available() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    const long fd = ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
}

/// A Wine prefix as Wine lays it out: drive C: through "dosdevices", the game's key in
/// "system.reg" among `registry_bytes` of others, and a small "user.reg". The game's folder.
fs::path make_wine_prefix(const fs::path& prefix, std::size_t registry_bytes, std::size_t& written) {
    const fs::path game = prefix / "drive_c" / "Program Files (x86)" / "World of Warcraft";
    fs::create_directories(game);
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    const std::string system_reg =
        desktop::bench::generate_system_reg(registry_bytes, "C:\\Program Files (x86)\\World of Warcraft\\");
    written = system_reg.size();
    std::ofstream(prefix / "system.reg", std::ios::binary) << system_reg;
    std::ofstream(prefix / "user.reg", std::ios::binary)
        << "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
           "[Software\\\\Wine] 1700000000\n#time=1da0b6a2c4e1f00\n\"Version\"=\"win10\"\n";
    return game;
}

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\n\t\t[\"Hero"); at != std::string_view::npos; at = text.find("\n\t\t[\"Hero", at + 1)) {
        ++count;
    }
    return count;
}

/// Runs this benchmark again inside the isolation script, once.
void isolate(int argc, char** argv) {
    if (std::getenv("BRIMVALE_BENCH_ISOLATED") != nullptr) return;
    ::setenv("BRIMVALE_BENCH_ISOLATED", "1", 1);
    std::vector<std::string> words{ISOLATED_SCRIPT, fs::read_symlink("/proc/self/exe").string()};
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    fmt::print(stderr, "cannot run {}\n", ISOLATED_SCRIPT);
    std::exit(1);
}

/// A set-up game folder: the addon installed, advanced combat logging on, and the account's
/// saved-variables file holding `saved`.
void make_game_folder(const fs::path& game, const std::string& saved) {
    const fs::path flavor = game / "_retail_";
    fs::create_directories(flavor / "WTF" / "Account" / "BENCH" / "SavedVariables");
    fs::create_directories(flavor / "Logs");
    fs::create_directories(flavor / "Interface" / "AddOns");
    std::ofstream(flavor / "WTF" / "Account" / "BENCH" / "SavedVariables" / "Brimvale.lua", std::ios::binary) << saved;
    std::ofstream(flavor / "Logs" / "WoWCombatLog.txt")
        << "1/2/2025 20:00:00.000-0  COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,11.0.7,PROJECT_ID,1\n";
    if (auto installed = setup::install_addon(flavor, std::nullopt); !installed) {
        fmt::print(stderr, "cannot install the addon: {}\n", installed.error());
        std::exit(1);
    }
}

void print_goal(std::string_view what, double value, double goal, std::string_view unit) {
    fmt::print("  {:<34} {:>7.2f} {:<6} goal under {:g} {}: {}\n", what, value, unit, goal, unit,
               value < goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    isolate(argc, argv);
    long seconds = 60;
    double size_mb = 30;
    double registry_mb = 10;
    long turns = 6;
    std::optional<fs::path> windows_build;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (i + 1 < argc && flag == "--seconds") {
            seconds = std::strtol(argv[i + 1], nullptr, 10);
        } else if (i + 1 < argc && flag == "--size") {
            size_mb = std::strtod(argv[i + 1], nullptr);
        } else if (i + 1 < argc && flag == "--registry") {
            registry_mb = std::strtod(argv[i + 1], nullptr);
        } else if (i + 1 < argc && flag == "--turns") {
            turns = std::strtol(argv[i + 1], nullptr, 10);
        } else if (i + 1 < argc && flag == "--wine") {
            windows_build = fs::absolute(argv[i + 1]);
        } else {
            fmt::print(stderr,
                       "usage: bench_desktop [--seconds S (60)] [--size MB (30)] [--registry MB (10)] [--turns N (6)]\n"
                       "                     [--wine WINDOWS_BUILD_DIR (build/windows of scripts/build-windows)]\n");
            return 2;
        }
    }
    const std::chrono::seconds span(std::max(1L, seconds));
    WineRun wine_run;
    if (windows_build) {
        wine_run.program_exe = *windows_build / "src" / "desktop" / "Brimvale.exe";
        wine_run.console_exe = *windows_build / "src" / "console" / "brimvale-companion.exe";
        wine_run.empty_exe = *windows_build / "bench" / "desktop" / "bench_desktop_empty_window.exe";
        for (const auto& exe : {wine_run.program_exe, wine_run.console_exe, wine_run.empty_exe}) {
            if (!fs::exists(exe)) {
                fmt::print(stderr, "no {} (scripts/build-windows builds it)\n", exe.string());
                return 1;
            }
        }
    }
    turns = std::max(1L, turns);
    // The display, the programs and this process (the service and the panel) share one CPU.
    const std::optional<int> cpu = brimvale::bench::stay_on_one_cpu();

    // Inputs in memory-backed storage: the disk must not decide the figures.
    std::string pattern = "/dev/shm/brimvale-bench-desktop.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path scratch = pattern;
    const fs::path prefix = scratch / "wine";
    std::size_t registry_bytes = 0;
    const fs::path game =
        make_wine_prefix(prefix, static_cast<std::size_t>(registry_mb * 1024 * 1024), registry_bytes);
    // Every context and program of the run finds the game through this prefix too.
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    const std::string saved = snapshot::bench::generate_saved_variables(static_cast<std::size_t>(size_mb * 1e6));
    make_game_folder(game, saved);

    auto service = fake::FakeService::start();
    if (!service) {
        fmt::print(stderr, "{}\n", service.error());
        return 1;
    }
    (*service)->add_token(std::string(k_token), "Bench");
    const fs::path settings = scratch / "settings";
    auto context = companion::open_app_context({.config_dir = settings, .url = (*service)->origin(), .wow_dir = game});
    if (!context) {
        fmt::print(stderr, "{}\n", context.error());
        return 1;
    }
    auto store = companion::token_store(*context);
    if (!store || !store->set(k_token)) {
        fmt::print(stderr, "cannot store the token\n");
        return 1;
    }
    const auto panel = FakePanel::start();
    if (!panel) {
        fmt::print(stderr, "cannot play the tray's panel on the session bus\n");
        return 1;
    }

    Loads loads;
    const VirtualDisplay display;
    const auto [program, empty] = measure(display, settings, scratch, span, static_cast<int>(turns), loads);
    std::optional<std::pair<Figures, Figures>> wine;
    if (windows_build) {
        wine_run.origin = (*service)->origin();
        wine_run.saved = &saved;
        wine = measure_wine(wine_run, scratch, span, static_cast<int>(turns), loads);
    }
    fs::remove_all(scratch);

    fmt::print("desktop program at rest after start-up, {} s hidden in the tray and {} s shown, in {} turns with the "
               "empty window\n",
               span.count(), span.count(), turns);
    fmt::print("  input (generated): a {:.1f} MB saved-variables file with {} characters in a Wine prefix whose "
               "system.reg has {:.1f} MiB in Wine's layout; set up, linked to the stand-in service; Xvfb with Mesa's "
               "software renderer\n",
               static_cast<double>(saved.size()) / 1e6, count_characters(saved),
               static_cast<double>(registry_bytes) / (1024.0 * 1024.0));
    fmt::print("  every process on {}; load average (1 min) while measuring: {:.1f} to {:.1f} on {} cores\n",
               cpu ? fmt::format("CPU {}", *cpu) : std::string("any CPU (pinning failed)"), loads.low, loads.high,
               std::thread::hardware_concurrency());
    fmt::print("  process CPU time (user and system) from /proc; instruction counts: {}\n",
               instruction_counters_available() ? "not taken" : "none, the machine has no hardware counters");
    fmt::print("  {:<26} {:>14} {:>14} {:>10}\n", "", "CPU hidden", "CPU shown", "peak RSS");
    const auto row = [](std::string_view name, const Figures& f) {
        fmt::print("  {:<26} {:>8.2f} s/min {:>8.2f} s/min {:>7.0f} MB\n", name, f.hidden, f.shown, f.peak_mb);
    };
    row("brimvale", program);
    row("empty GLFW window", empty);
    const auto share = [](const Figures& of, const Figures& beside) {
        Figures difference;
        difference.hidden = of.hidden - beside.hidden;
        difference.shown = of.shown - beside.shown;
        difference.peak_mb = of.peak_mb - beside.peak_mb;
        return difference;
    };
    row("brimvale's own share", share(program, empty));
    if (wine) {
        const auto& [wine_program, wine_empty] = *wine;
        fmt::print("  under Wine (each in a prefix of its own; CPU of every process of the prefix, wineserver, "
                   "services and virtual desktop included: {} and {} processes; peak RSS of the Windows process):\n",
                   wine_program.processes, wine_empty.processes);
        row("Brimvale.exe", wine_program);
        row("empty window (Windows)", wine_empty);
        row("Brimvale.exe's own share", share(wine_program, wine_empty));
        fmt::print("  by process, s/min over each whole span:\n");
        fmt::print("    Brimvale.exe's prefix, hidden: {}\n", wine_program.hidden_by_process);
        fmt::print("    Brimvale.exe's prefix, shown:  {}\n", wine_program.shown_by_process);
        fmt::print("    empty window's prefix, hidden: {}\n", wine_empty.hidden_by_process);
        fmt::print("    empty window's prefix, shown:  {}\n", wine_empty.shown_by_process);
    }
    print_goal("brimvale CPU, hidden", program.hidden, 0.6, "s/min");
    print_goal("brimvale CPU, shown", program.shown, 3, "s/min");
    print_goal("brimvale peak RSS", program.peak_mb, 150, "MB");
    if (wine) {
        const Figures own = share(wine->first, wine->second);
        print_goal("Brimvale.exe beyond Wine, hidden", own.hidden, 0.6, "s/min");
        print_goal("Brimvale.exe beyond Wine, shown", own.shown, 3, "s/min");
    }
    return 0;
}
