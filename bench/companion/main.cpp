// Drives the engine's tick over a generated raid log that grows by 8 MiB between ticks, as the
// game would write it, and prints the throughput (median of the runs beside the first) and the
// peak resident memory while ticking. Every mode runs in a fresh process of its own over the
// same log in /dev/shm, so that each starts from the same state.
// Usage: bench_companion [--size MIB (200)] [--runs N (3)] [--mode 0|1|2 (all)] [LOG]
#include "client/api_client.h"
#include "common/input.h"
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
#include <string>
#include <string_view>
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
    std::size_t uploads = 0;
};

RunResult run_once(const fs::path& work, const fs::path& source, std::size_t total, const Mode& mode,
                   const client::ApiClient& client, fake::FakeService& service) {
    fs::remove_all(work);
    const setup::FlavorDir flavor{"_retail_", work / "_retail_", "retail"};
    fs::create_directories(flavor.path / "Logs");
    const fs::path log = flavor.path / "Logs" / "WoWCombatLog-121626_200000.txt";
    std::ofstream(log, std::ios::binary).flush();
    const std::vector<setup::FlavorDir> flavors{flavor};
    const fs::path outbox = work / "outbox";
    const std::optional<std::string> label = std::string("Bench-Realm");
    service.clear_requests();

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
    result.uploads = service.requests_to("/api/companion/encounters").size();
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

/// Runs this program again for one mode over `source`, its output going to ours.
bool run_mode_process(int mode, int runs, const fs::path& source) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string mode_text = std::to_string(mode);
        const std::string runs_text = std::to_string(runs);
        ::execl("/proc/self/exe", "bench_companion", "--mode", mode_text.c_str(), "--runs", runs_text.c_str(),
                source.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const Mode k_modes[] = {{"analysis off", false, false}, {"analysis on", true, false}, {"analysis and raw logs", true, true}};

/// Every run of one mode in this process, over `source` of `total` bytes.
int bench_mode(const Mode& mode, int runs, const fs::path& source, std::size_t total) {
    const fs::path work = fs::path("/dev/shm") / fmt::format("brimvale-bench-companion-{}", getpid());
    fs::create_directories(work);
    auto service = fake::FakeService::start();
    if (!service) {
        std::fprintf(stderr, "fake service: %s\n", service.error().c_str());
        return 1;
    }
    (*service)->add_token("bench-token", "Bench");
    // Scripted answers keep the stand-in from holding every body and raw log in this process.
    (*service)->set_reply("POST", "/api/companion/encounters", fake::Reply::json(201, "{}"));
    (*service)->set_reply("POST", "/api/companion/live", fake::Reply::json(201, "{}"));
    (*service)->set_reply("POST", "/api/companion/raw-log-url", fake::Reply::json(200, R"({"unchanged":true})"));
    const client::ApiClient client((*service)->origin());

    reset_peak_rss();
    const long before = peak_rss_kib();
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    std::size_t uploads = 0;
    for (int run = 0; run < runs; ++run) {
        const RunResult result = run_once(work / "game", source, total, mode, client, **service);
        seconds.push_back(result.seconds);
        cpu_seconds.push_back(result.cpu_seconds);
        uploads = result.uploads;
    }
    const double first = seconds.front();
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpu_seconds.begin(), cpu_seconds.end());
    const double median = seconds[seconds.size() / 2];
    const double cpu_median = cpu_seconds[cpu_seconds.size() / 2];
    fmt::print("{:<22} {:7.1f} MB/s wall (first run {:7.1f}), {:7.1f} MB/s of CPU  ({} pulls uploaded)  peak RSS "
               "{:.1f} MB (at start {:.1f} MB)\n",
               mode.name, total / 1e6 / median, total / 1e6 / first, total / 1e6 / cpu_median, uploads,
               peak_rss_kib() / 1024.0, before / 1024.0);
    fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::CommonOptions options;
    options.size_mib = 200;
    options.runs = 3;
    int only_mode = -1;
    for (int i = 1; i < argc; ++i) {
        if (bench::read_common_option(argc, argv, i, options)) continue;
        if (std::string_view(argv[i]) == "--mode" && i + 1 < argc) {
            only_mode = std::atoi(argv[++i]);
            continue;
        }
        fmt::print(stderr, "usage: bench_companion [--size MIB] [--runs N] [--mode 0|1|2] [LOG]\n");
        return 2;
    }
    const int runs = std::max(options.runs, 1);
    if (only_mode >= 0) {
        if (only_mode > 2 || options.path.empty()) {
            fmt::print(stderr, "--mode takes 0, 1 or 2 and a LOG\n");
            return 2;
        }
        return bench_mode(k_modes[only_mode], runs, options.path, fs::file_size(options.path));
    }

    const fs::path work = fs::path("/dev/shm") / fmt::format("brimvale-bench-companion-{}", getpid());
    fs::create_directories(work);
    fs::path source = options.path;
    if (source.empty()) {
        source = work / "source.log";
        const std::string text = roster::bench::generate_raid_log(options.size_mib << 20);
        std::ofstream(source, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const std::size_t total = fs::file_size(source);
    fmt::print("log: {:.1f} MB ({}) appended in steps of 8 MiB, {} runs per mode, each mode in a fresh process\n",
               total / 1e6, options.path.empty() ? "generated 20-player raid" : options.path, runs);
    int failures = 0;
    for (int index = 0; index < 3; ++index) failures += run_mode_process(index, runs, source) ? 0 : 1;
    print_packing_speed(source);
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
