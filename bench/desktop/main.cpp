// The desktop program at rest, set up and linked to the stand-in service in this process, on a
// game folder whose account holds a generated saved-variables file: its CPU time per minute with
// the window hidden in the tray and with it shown, and its peak resident memory. An empty GLFW
// window is measured the same way on the same Xvfb display (Mesa's software renderer), so that
// the program's own share shows. Each measuring starts once start-up has settled.
// Usage: bench_desktop [--seconds S (60)] [--size MB (30)]
// It runs itself through tests/desktop-program/isolated: a keyring for the token, a session bus
// where this process plays the tray's panel, and a loopback network of its own for the
// single-instance port.
#include "companion/context.h"
#include "fake-service/fake_service.h"
#include "fake_panel.h"
#include "generate.h"
#include "harness.h"
#include "setup/bundle.h"
#include "test_paths.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

/// The program started into the tray, then shown by a second start, as a player does.
Figures measure_program(const VirtualDisplay& display, const fs::path& settings, const fs::path& scratch,
                        std::chrono::seconds span, Loads& loads) {
    const std::vector<std::string> args{"--config-dir", settings.string()};
    std::vector<std::string> hidden_args = args;
    hidden_args.emplace_back("--tray");
    auto program = start(display, BRIMVALE_EXE, hidden_args, scratch / "brimvale");
    const auto window = Window::find(display, k_title, 120s);
    if (!window) give_up("brimvale did not open its window", *program);
    if (!desktop::testing::eventually(30s, [&] { return !window->viewable(); })) {
        give_up("brimvale --tray did not hide its window in the tray", *program);
    }
    const pid_t pid = static_cast<pid_t>(program->process());
    Figures figures;
    wait_for_rest(pid);
    loads.note();
    figures.hidden = cpu_per_minute(pid, span);
    loads.note();
    auto second = start(display, BRIMVALE_EXE, args, scratch / "brimvale-second");
    if (second->wait_for(60s) != 0) give_up("a second brimvale did not hand over to the first", *second);
    if (!window->wait_viewable(30s)) give_up("the second start did not show the window", *program);
    wait_for_rest(pid);
    loads.note();
    figures.shown = cpu_per_minute(pid, span);
    loads.note();
    figures.peak_mb = peak_rss_mb(pid);
    // Closing the window would keep the program in the tray.
    program->stop();
    return figures;
}

/// The empty window shown, then unmapped.
Figures measure_empty_window(const VirtualDisplay& display, const fs::path& scratch, std::chrono::seconds span,
                             Loads& loads) {
    auto program = start(display, EMPTY_WINDOW_EXE, {}, scratch / "empty");
    const auto window = Window::find(display, k_empty_title, 120s);
    if (!window || !window->wait_viewable(30s)) give_up("the empty window did not open", *program);
    const pid_t pid = static_cast<pid_t>(program->process());
    Figures figures;
    wait_for_rest(pid);
    loads.note();
    figures.shown = cpu_per_minute(pid, span);
    window->unmap();
    if (!desktop::testing::eventually(30s, [&] { return !window->viewable(); })) {
        give_up("the empty window did not hide", *program);
    }
    wait_for_rest(pid);
    figures.hidden = cpu_per_minute(pid, span);
    loads.note();
    figures.peak_mb = peak_rss_mb(pid);
    window->request_close();
    if (!program->wait_for(30s)) program->stop();
    return figures;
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
    for (int i = 1; i < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (i + 1 < argc && flag == "--seconds") {
            seconds = std::strtol(argv[i + 1], nullptr, 10);
        } else if (i + 1 < argc && flag == "--size") {
            size_mb = std::strtod(argv[i + 1], nullptr);
        } else {
            fmt::print(stderr, "usage: bench_desktop [--seconds S (60)] [--size MB (30)]\n");
            return 2;
        }
    }
    const std::chrono::seconds span(std::max(1L, seconds));

    // Inputs in memory-backed storage: the disk must not decide the figures.
    std::string pattern = "/dev/shm/brimvale-bench-desktop.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path scratch = pattern;
    const fs::path game = scratch / "World of Warcraft";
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
    const Figures program = measure_program(display, settings, scratch, span, loads);
    const Figures empty = measure_empty_window(display, scratch, span, loads);
    fs::remove_all(scratch);

    fmt::print("desktop program at rest after start-up, {} s hidden in the tray and {} s shown\n", span.count(),
               span.count());
    fmt::print("  input: a generated {:.1f} MB saved-variables file with {} characters; set up, linked to the "
               "stand-in service; Xvfb with Mesa's software renderer\n",
               static_cast<double>(saved.size()) / 1e6, count_characters(saved));
    fmt::print("  load average (1 min) while measuring: {:.1f} to {:.1f} on {} cores\n", loads.low, loads.high,
               std::thread::hardware_concurrency());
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
