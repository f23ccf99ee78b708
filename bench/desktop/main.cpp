// The desktop program at rest, set up and linked to the stand-in service in this process, on a
// game folder inside a Wine prefix whose generated "system.reg" (Wine's layout) holds the game's
// key among a few megabytes of others, and whose account holds a generated saved-variables file:
// its CPU time per minute with the window hidden in the tray and with it shown, and its peak
// resident memory. An empty GLFW window runs beside it on the same Xvfb display (Mesa's software
// renderer) and is measured in turns with it, hidden when the program is and shown when it is, so
// that the program's own share shows. Every process of the run stays on one CPU; measuring starts
// once start-up has settled.
// Usage: bench_desktop [--seconds S (60)] [--size MB (30)] [--registry MB (10)] [--turns N (6)]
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

/// CPU seconds per minute over `span`.
double cpu_per_minute(pid_t pid, std::chrono::seconds span) {
    const double before = cpu_seconds(pid);
    std::this_thread::sleep_for(span);
    return (cpu_seconds(pid) - before) * 60.0 / static_cast<double>(span.count());
}

/// Waits until five seconds in a row each cost under a twentieth of a core (at most 5 min):
/// start-up, the first sync and the window's first frames are over.
void wait_for_rest(pid_t pid) {
    int quiet = 0;
    for (int second = 0; second < 300 && quiet < 5; ++second) {
        quiet = cpu_per_minute(pid, 1s) < 3.0 ? quiet + 1 : 0;
    }
}

struct Figures {
    double hidden = 0;
    double shown = 0;
    double peak_mb = 0;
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
std::pair<double, double> measure_in_turns(pid_t first, pid_t second, std::chrono::seconds span, int turns,
                                           Loads& loads) {
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(span) / turns;
    double first_cpu = 0;
    double second_cpu = 0;
    const auto measure = [&](pid_t pid, double& total) {
        const double before = cpu_seconds(pid);
        std::this_thread::sleep_for(slice);
        total += cpu_seconds(pid) - before;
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
    wait_for_rest(pid);
    wait_for_rest(empty_pid);
    if (window->viewable()) give_up("brimvale --tray showed its window although the panel took the icon", *program);

    Figures figures;
    Figures empty_figures;
    std::tie(figures.hidden, empty_figures.hidden) = measure_in_turns(pid, empty_pid, span, turns, loads);

    auto second = start(display, BRIMVALE_EXE, args, scratch / "brimvale-second");
    if (second->wait_for(60s) != 0) give_up("a second brimvale did not hand over to the first", *second);
    if (!window->wait_viewable(30s)) give_up("the second start did not show the window", *program);
    empty_window->map();
    if (!empty_window->wait_viewable(30s)) give_up("the empty window did not show again", *empty);
    wait_for_rest(pid);
    wait_for_rest(empty_pid);
    std::tie(figures.shown, empty_figures.shown) = measure_in_turns(pid, empty_pid, span, turns, loads);

    figures.peak_mb = peak_rss_mb(pid);
    empty_figures.peak_mb = peak_rss_mb(empty_pid);
    // Closing the window would keep the program in the tray.
    program->stop();
    empty_window->request_close();
    if (!empty->wait_for(30s)) empty->stop();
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
    fmt::print("  {:<28} {:>7.2f} {:<6} goal under {:g} {}: {}\n", what, value, unit, goal, unit,
               value < goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    isolate(argc, argv);
    long seconds = 60;
    double size_mb = 30;
    double registry_mb = 10;
    long turns = 6;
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
        } else {
            fmt::print(stderr,
                       "usage: bench_desktop [--seconds S (60)] [--size MB (30)] [--registry MB (10)] [--turns N (6)]\n");
            return 2;
        }
    }
    const std::chrono::seconds span(std::max(1L, seconds));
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
    fmt::print("  {:<22} {:>14} {:>14} {:>10}\n", "", "CPU hidden", "CPU shown", "peak RSS");
    const auto row = [](std::string_view name, const Figures& f) {
        fmt::print("  {:<22} {:>8.2f} s/min {:>8.2f} s/min {:>7.0f} MB\n", name, f.hidden, f.shown, f.peak_mb);
    };
    row("brimvale", program);
    row("empty GLFW window", empty);
    row("brimvale's own share",
        Figures{program.hidden - empty.hidden, program.shown - empty.shown, program.peak_mb - empty.peak_mb});
    print_goal("brimvale CPU, hidden", program.hidden, 0.6, "s/min");
    print_goal("brimvale CPU, shown", program.shown, 3, "s/min");
    print_goal("brimvale peak RSS", program.peak_mb, 150, "MB");
    return 0;
}
