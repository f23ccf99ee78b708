// Drives the engine's tick over a generated raid log that grows by 8 MiB between ticks, as the
// game would write it, and prints the throughput (median of the runs beside the first) and the
// peak resident memory while ticking. Each mode runs in a process of its own, the three taking
// turns run by run over the same log in /dev/shm; the stand-in service runs in this process, so
// that what it keeps of the requests is in no mode's memory.
// Usage: bench_companion [--size MIB (200)] [--runs N (3)] [LOG]
#include "client/api_client.h"
#include "common/input.h"
#include "common/timing.h"
#include "companion/engine.h"
#include "companion/output.h"
#include "fake-service/fake_service.h"
#include "raid_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace brimvale;

constexpr std::size_t k_step = 8 * 1024 * 1024;

/// "VmHWM" of /proc/self/status in KiB.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Mode {
    const char* name;
    bool combat_enabled;
    bool raw_logs;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct RunResult {
    double seconds = 0;
    /// CPU time of the ticking thread: the wall time less the waits for the service's replies.
    double cpu_seconds = 0;
};

RunResult run_once(const fs::path& work, const fs::path& source, std::size_t total, const Mode& mode,
                   const client::ApiClient& client) {
    fs::remove_all(work);
    const setup::FlavorDir flavor{"_retail_", work / "_retail_", "retail"};
    fs::create_directories(flavor.path / "Logs");
    const fs::path log = flavor.path / "Logs" / "WoWCombatLog-121626_200000.txt";
    std::ofstream(log, std::ios::binary).flush();
    const std::vector<setup::FlavorDir> flavors{flavor};
    const fs::path outbox = work / "outbox";
    const std::optional<std::string> label = std::string("Bench-Realm");

    companion::MemoryOutput output;
    companion::CompanionAgent agent(7, output, Clock::now());
    const companion::TickInputs inputs{flavors, client, "bench-token", label, outbox, mode.combat_enabled};
    auto tick = [&] {
        agent.raw_capture = mode.combat_enabled && mode.raw_logs;
        agent.tick(inputs, {Clock::now(), std::chrono::system_clock::now()});
    };
    tick();  // follows the empty log from its end

    std::ifstream in(source, std::ios::binary);
    std::string chunk(k_step, '\0');
    RunResult result;
    for (std::size_t done = 0; done < total;) {
        in.read(chunk.data(), static_cast<std::streamsize>(k_step));
        const auto got = static_cast<std::size_t>(in.gcount());
        {
            std::ofstream out(log, std::ios::binary | std::ios::app);
            out.write(chunk.data(), static_cast<std::streamsize>(got));
        }
        done += got;
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        tick();
        result.cpu_seconds += thread_cpu_seconds() - cpu_start;
        result.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return result;
}

/// The gzip packing of raw logs alone, over the whole log cut into logs of at most the
/// raw-line buffer's cap.
void print_packing_speed(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    std::vector<std::vector<std::string>> logs(1);
    std::size_t bytes = 0;
    std::size_t in_last = 0;
    for (std::string line; std::getline(in, line);) {
        if (in_last + line.size() + 1 > companion::RawLineBuffer::k_max_total) {
            logs.emplace_back();
            in_last = 0;
        }
        in_last += line.size() + 1;
        bytes += line.size() + 1;
        logs.back().push_back(std::move(line));
    }
    std::vector<double> seconds;
    std::size_t gzip_bytes = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        gzip_bytes = 0;
        for (const auto& lines : logs) gzip_bytes += companion::pack_raw_log(lines)->gzip.size();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    fmt::print("pack_raw_log alone     {:7.1f} MB/s  ({:.1f} MB to {:.1f} MB of gzip)\n", bytes / 1e6 / seconds[1],
               bytes / 1e6, gzip_bytes / 1e6);
}

const Mode k_modes[] = {{"analysis off", false, false}, {"analysis on", true, false}, {"analysis and raw logs", true, true}};

/// The mode's side: one run for each line read from standard input, answered with
/// "<seconds> <cpu seconds>"; at the end of the input, "<peak KiB> <KiB at start>".
int serve_mode(const Mode& mode, const std::string& origin, const fs::path& source) {
    const fs::path work = fs::path("/dev/shm") / fmt::format("brimvale-bench-companion-{}", getpid());
    fs::create_directories(work);
    const client::ApiClient client(origin);
    const std::size_t total = fs::file_size(source);
    reset_peak_rss();
    const long before = peak_rss_kib();
    for (std::string request; std::getline(std::cin, request);) {
        const RunResult result = run_once(work / "game", source, total, mode, client);
        fmt::print("{:.6f} {:.6f}\n", result.seconds, result.cpu_seconds);
        std::fflush(stdout);
    }
    fmt::print("{} {}\n", peak_rss_kib(), before);
    fs::remove_all(work);
    return 0;
}

/// A mode's process, asked for one run at a time.
class ModeProcess {
public:
    ModeProcess(int mode, const std::string& origin, const fs::path& source) {
        // Closed on exec, so that another mode's process holds no end of these: each sees the
        // end of its input when this one closes it.
        int to_child[2];
        int from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0) return;
        if (::pipe2(from_child, O_CLOEXEC) != 0) {
            ::close(to_child[0]);
            ::close(to_child[1]);
            return;
        }
        std::fflush(stdout);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(to_child[0], STDIN_FILENO);
            ::dup2(from_child[1], STDOUT_FILENO);
            for (const int end : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(end);
            const std::string mode_text = std::to_string(mode);
            ::execl("/proc/self/exe", "bench_companion", "--mode", mode_text.c_str(), "--origin", origin.c_str(),
                    source.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        m_to = to_child[1];
        m_from = ::fdopen(from_child[0], "r");
    }
    ModeProcess(const ModeProcess&) = delete;
    ModeProcess& operator=(const ModeProcess&) = delete;
    ~ModeProcess() {
        close_input();
        if (m_from != nullptr) std::fclose(m_from);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }

    /// One more run; none when the process failed.
    std::optional<RunResult> run() {
        if (m_pid <= 0 || m_from == nullptr || ::write(m_to, "\n", 1) != 1) return std::nullopt;
        RunResult result;
        if (std::fscanf(m_from, "%lf %lf", &result.seconds, &result.cpu_seconds) != 2) return std::nullopt;
        return result;
    }

    /// Ends the runs; gives the peak resident KiB and those at the start.
    std::optional<std::pair<long, long>> finish() {
        close_input();
        long peak = 0;
        long start = 0;
        if (m_from == nullptr || std::fscanf(m_from, "%ld %ld", &peak, &start) != 2) return std::nullopt;
        return std::pair{peak, start};
    }

private:
    void close_input() {
        if (m_to >= 0) ::close(m_to);
        m_to = -1;
    }

    pid_t m_pid = -1;
    int m_to = -1;
    std::FILE* m_from = nullptr;
};

struct ModeTimes {
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    std::size_t uploads = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Every mode over `source`, in turns run by run, each round starting one mode further along.
int bench_modes(int runs, const fs::path& source) {
    auto service = fake::FakeService::start();
    if (!service) {
        std::fprintf(stderr, "fake service: %s\n", service.error().c_str());
        return 1;
    }
    (*service)->add_token("bench-token", "Bench");
    (*service)->set_reply("POST", "/api/companion/encounters", fake::Reply::json(201, "{}"));
    (*service)->set_reply("POST", "/api/companion/live", fake::Reply::json(201, "{}"));
    (*service)->set_reply("POST", "/api/companion/raw-log-url", fake::Reply::json(200, R"({"unchanged":true})"));
    const std::size_t total = fs::file_size(source);

    constexpr std::size_t k_mode_count = std::size(k_modes);
    std::vector<std::unique_ptr<ModeProcess>> processes;
    for (std::size_t mode = 0; mode < k_mode_count; ++mode) {
        processes.push_back(std::make_unique<ModeProcess>(static_cast<int>(mode), (*service)->origin(), source));
    }
    std::vector<ModeTimes> times(k_mode_count);
    for (int run = 0; run < runs; ++run) {
        for (std::size_t turn = 0; turn < k_mode_count; ++turn) {
            const std::size_t mode = (static_cast<std::size_t>(run) + turn) % k_mode_count;
            (*service)->clear_requests();
            const auto result = processes[mode]->run();
            if (!result) {
                fmt::print(stderr, "the process of mode \"{}\" failed\n", k_modes[mode].name);
                return 1;
            }
            times[mode].seconds.push_back(result->seconds);
            times[mode].cpu_seconds.push_back(result->cpu_seconds);
            times[mode].uploads = (*service)->requests_to("/api/companion/encounters").size();
        }
    }
    for (std::size_t mode = 0; mode < k_mode_count; ++mode) {
        const auto peak = processes[mode]->finish();
        const ModeTimes& mode_times = times[mode];
        fmt::print("{:<22} {:7.1f} MB/s wall (first run {:7.1f}), {:7.1f} MB/s of CPU  ({} pulls uploaded)  peak RSS "
                   "{:.1f} MB (at start {:.1f} MB)\n",
                   k_modes[mode].name, total / 1e6 / median(mode_times.seconds), total / 1e6 / mode_times.seconds.front(),
                   total / 1e6 / median(mode_times.cpu_seconds), mode_times.uploads,
                   peak ? peak->first / 1024.0 : 0.0, peak ? peak->second / 1024.0 : 0.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::CommonOptions options;
    options.size_mib = 200;
    options.runs = 3;
    int only_mode = -1;
    std::string origin;
    for (int i = 1; i < argc; ++i) {
        if (bench::read_common_option(argc, argv, i, options)) continue;
        const std::string_view arg = argv[i];
        if (arg == "--mode" && i + 1 < argc) {
            only_mode = std::atoi(argv[++i]);
        } else if (arg == "--origin" && i + 1 < argc) {
            origin = argv[++i];
        } else {
            fmt::print(stderr, "usage: bench_companion [--size MIB] [--runs N] [LOG]\n");
            return 2;
        }
    }
    if (only_mode >= 0) {
        if (only_mode >= static_cast<int>(std::size(k_modes)) || options.path.empty() || origin.empty()) return 2;
        return serve_mode(k_modes[only_mode], origin, options.path);
    }

    const int runs = std::max(options.runs, 1);
    const fs::path work = fs::path("/dev/shm") / fmt::format("brimvale-bench-companion-{}", getpid());
    fs::create_directories(work);
    fs::path source = options.path;
    if (source.empty()) {
        source = work / "source.log";
        const std::string text = roster::bench::generate_raid_log(options.size_mib << 20);
        std::ofstream(source, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const auto cpu = bench::stay_on_one_cpu();
    fmt::print("log: {:.1f} MB ({}) appended in steps of 8 MiB, {} runs per mode, the modes in turns, each in a "
               "process of its own, {}\n",
               fs::file_size(source) / 1e6, options.path.empty() ? "generated 20-player raid" : options.path, runs,
               cpu ? fmt::format("on CPU {} with the stand-in service", *cpu) : std::string("not kept on one CPU"));
    const int failed = bench_modes(runs, source);
    print_packing_speed(source);
    fs::remove_all(work);
    return failed;
}
