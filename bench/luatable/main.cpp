// Reading saved-variables texts into JSON values (luatable::parse), set beside the reference
// interpreter loading the same file, like with like:
//  - warm: several loads in one process, each reading the file, building everything and
//    freeing it again; ours in this process, lua5.1 through a small driver that runs
//    loadfile and the chunk in a fresh environment each time it is asked to. The two take
//    turns load by load and are timed in process CPU time (the only clock a stock lua5.1
//    has), the median beside the first load.
//  - cold: one load in a fresh process each, its CPU time less that of the same program
//    loading an empty file (its start-up); lua5.1 runs the chunk in a fresh environment too.
// Also the peak resident memory of one load in a fresh process, above the process's start. Inputs are generated in the shapes
// addons write (or given), kept under /dev/shm so that every load reads them from memory.
//
//   bench_luatable [--size MIB] [--runs N] [--shape NAME] [FILE]
//   bench_luatable --json FILE      prints the globals as compact JSON
//   bench_luatable --generate NAME  prints a generated input of --size MIB

#include "common/input.h"
#include "common/timing.h"
#include "generate.h"
#include "json/write.h"
#include "luatable/parse.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimvale;
namespace fs = std::filesystem;

using bench::read_whole;
using bench::RunTimes;

struct Options : bench::CommonOptions {
    bool json = false;
    std::string shape;    // empty: every shape
    std::string generate;
    std::string load_of;  // internal: one load in a fresh process
};

[[noreturn]] void usage() {
    fmt::print(stderr, "usage: bench_luatable [--size MIB] [--runs N] [--shape NAME] [--json FILE | --generate NAME | FILE]\n");
    std::exit(2);
}

Options read_options(int argc, char** argv) {
    Options options;
    options.size_mib = 16;
    for (int i = 1; i < argc; ++i) {
        if (bench::read_common_option(argc, argv, i, options)) continue;
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--shape" && i + 1 < argc) {
            options.shape = argv[++i];
        } else if (arg == "--generate" && i + 1 < argc) {
            options.generate = argv[++i];
        } else if (arg == "--load-once" && i + 1 < argc) {
            options.load_of = argv[++i];
        } else {
            usage();
        }
    }
    if (options.json && options.path.empty()) usage();
    return options;
}

// Loads `path` once for each line read from its input, each time into a fresh environment,
// and answers with the CPU seconds of that load: compiling, running, and collecting what it
// built. Loads are asked for one at a time, so that they take turns with ours.
constexpr std::string_view k_lua_driver = R"lua(local path = arg[1]
for _ in io.lines() do
  collectgarbage("collect")
  local start = os.clock()
  local chunk = assert(loadfile(path))
  setfenv(chunk, {})
  chunk()
  chunk = nil
  collectgarbage("collect")
  io.write(string.format("%.6f\n", os.clock() - start))
  io.flush()
end
)lua";

// One load in a fresh environment, then "<resident bytes before> <peak resident bytes>".
constexpr std::string_view k_lua_load_once = R"lua(local function status(field)
  local file = assert(io.open("/proc/self/status"))
  local value = file:read("*a"):match(field .. ":%s*(%d+)")
  file:close()
  return tonumber(value) * 1024
end
local before = status("VmRSS")
local chunk = assert(loadfile(arg[1]))
setfenv(chunk, {})
chunk()
io.write(string.format("%d %d\n", before, status("VmHWM")))
)lua";

// A "VmRSS"/"VmHWM" figure of this process in bytes.
std::size_t status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

struct ChildRun {
    std::string output;
    double cpu_seconds = 0;  // user and system
    // The peak resident set above the start, as the child printed it ("<before> <peak>").
    [[nodiscard]] std::size_t peak_bytes() const {
        std::size_t before = 0, peak = 0;
        std::istringstream(output) >> before >> peak;
        return peak - std::min(before, peak);
    }
};

// Runs a program with its output captured; no value when it could not run or failed.
std::optional<ChildRun> run_program(const std::vector<std::string>& args) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

// The fresh process's side: reads and parses the file once and prints "<rss before> <peak>".
int load_once(const std::string& path) {
    const std::size_t before = status_bytes("VmRSS:");
    const auto globals = luatable::parse(read_whole(path));
    if (!globals) return 1;
    fmt::print("{} {}\n", before, status_bytes("VmHWM:"));
    return 0;
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

struct Cold {
    std::vector<double> ours, lua, ours_empty, lua_empty;
    std::size_t ours_peak = 0;  // above the process's own start
    std::size_t lua_peak = 0;
    bool lua_ran = true;
};

struct Programs {
    std::string lua_driver;     // warm loads
    std::string lua_load_once;  // one load with its peak memory
    std::string empty;          // an empty file, for the start-up of both
};

// Fresh processes in turns, so that a change of load on the machine falls on both alike.
Cold run_cold(const std::string& file, const Programs& programs, int runs) {
    Cold cold;
    for (int run = 0; run < runs; ++run) {
        const auto ours = run_program({"/proc/self/exe", "--load-once", file});
        const auto ours_empty = run_program({"/proc/self/exe", "--load-once", programs.empty});
        if (!ours || !ours_empty) {
            fmt::print(stderr, "a fresh process failed to read {}\n", file);
            std::exit(1);
        }
        cold.ours.push_back(ours->cpu_seconds);
        cold.ours_empty.push_back(ours_empty->cpu_seconds);
        cold.ours_peak = std::max(cold.ours_peak, ours->peak_bytes());
        const auto lua = run_program({"lua5.1", programs.lua_load_once, file});
        const auto lua_empty = run_program({"lua5.1", programs.lua_load_once, programs.empty});
        if (!lua || !lua_empty) {
            cold.lua_ran = false;
            continue;
        }
        cold.lua.push_back(lua->cpu_seconds);
        cold.lua_empty.push_back(lua_empty->cpu_seconds);
        cold.lua_peak = std::max(cold.lua_peak, lua->peak_bytes());
    }
    return cold;
}

// The reference interpreter running the warm driver over one file, asked for a load at a time.
class LuaDriver {
public:
    LuaDriver(const std::string& driver, const std::string& file) {
        int to_child[2];
        int from_child[2];
        if (::pipe(to_child) != 0) return;
        if (::pipe(from_child) != 0) {
            ::close(to_child[0]);
            ::close(to_child[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(to_child[0], STDIN_FILENO);
            ::dup2(from_child[1], STDOUT_FILENO);
            for (const int end : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(end);
            ::execlp("lua5.1", "lua5.1", driver.c_str(), file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        m_to = to_child[1];
        m_from = ::fdopen(from_child[0], "r");
    }
    LuaDriver(const LuaDriver&) = delete;
    LuaDriver& operator=(const LuaDriver&) = delete;
    ~LuaDriver() {
        if (m_to >= 0) ::close(m_to);
        if (m_from != nullptr) std::fclose(m_from);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }

    /// The CPU seconds of one more load; none when lua5.1 is missing or refused the file.
    std::optional<double> load() {
        if (m_pid <= 0 || m_from == nullptr || ::write(m_to, "\n", 1) != 1) return std::nullopt;
        double seconds = 0;
        if (std::fscanf(m_from, "%lf", &seconds) != 1) return std::nullopt;
        return seconds;
    }

private:
    pid_t m_pid = -1;
    int m_to = -1;
    std::FILE* m_from = nullptr;
};

double median_less(std::vector<double> times, std::vector<double> start_up) {
    return std::max(bench::summarize_times(std::move(times)).median - bench::summarize_times(std::move(start_up)).median,
                    1e-9);
}

// All figures of one input, which is in `file`.
void bench_file(const std::string& file, std::string_view label, const Programs& programs, int runs) {
    const std::size_t bytes = fs::file_size(file);
    fmt::print("{}: {:.1f} MB ({:.2f} MiB)\n", label, mb(bytes), static_cast<double>(bytes) / (1 << 20));
    // Warm loads in turns, ours in this process and the interpreter's in its own, so that a
    // change of speed of the machine falls on both alike.
    std::vector<double> ours_times, lua_times;
    LuaDriver driver(programs.lua_driver, file);
    bool lua_ran = true;
    for (int run = 0; run < runs; ++run) {
        const double start = bench::process_cpu_seconds();
        const bool read = luatable::parse(read_whole(file)).has_value();
        ours_times.push_back(bench::process_cpu_seconds() - start);
        if (!read) {
            fmt::print("  luatable::parse refused it: {}\n", luatable::parse(read_whole(file)).error().fmt());
            return;
        }
        if (!lua_ran) continue;
        const auto lua_time = driver.load();
        if (lua_time) lua_times.push_back(*lua_time);
        lua_ran = lua_time.has_value();
    }
    const RunTimes ours = bench::summarize_times(ours_times);
    const auto rate = [&](double seconds) { return mb(bytes) / seconds; };
    fmt::print("  warm  luatable::parse {:7.1f} MB/s  (median of {} {:.3f} s, first {:.3f} s)\n", rate(ours.median),
               ours.runs, ours.median, ours.first);
    if (lua_ran && !lua_times.empty()) {
        const RunTimes lua = bench::summarize_times(lua_times);
        fmt::print("        lua5.1          {:7.1f} MB/s  (median of {} {:.3f} s, first {:.3f} s)  ours {:.2f} x as fast\n",
                   rate(lua.median), lua.runs, lua.median, lua.first, lua.median / ours.median);
    } else {
        fmt::print("        lua5.1          not run (missing, or it refused the file)\n");
    }
    const Cold cold = run_cold(file, programs, runs);
    const double ours_cold = median_less(cold.ours, cold.ours_empty);
    fmt::print("  cold  luatable::parse {:7.1f} MB/s  (median of {} fresh processes {:.3f} s, start-up {:.3f} s "
               "subtracted)\n",
               rate(ours_cold), cold.ours.size(), ours_cold, bench::summarize_times(cold.ours_empty).median);
    if (cold.lua_ran && !cold.lua.empty()) {
        const double lua_cold = median_less(cold.lua, cold.lua_empty);
        fmt::print("        lua5.1          {:7.1f} MB/s  (median of {} fresh processes {:.3f} s, start-up {:.3f} s "
                   "subtracted)  ours {:.2f} x as fast\n",
                   rate(lua_cold), cold.lua.size(), lua_cold, bench::summarize_times(cold.lua_empty).median,
                   lua_cold / ours_cold);
    }
    fmt::print("  peak memory {:.1f} MB = {:.2f} x the file (the text read included, the process's start excluded)",
               mb(cold.ours_peak), static_cast<double>(cold.ours_peak) / static_cast<double>(bytes));
    if (cold.lua_ran && cold.lua_peak > 0) {
        fmt::print("; lua5.1 {:.2f} x", static_cast<double>(cold.lua_peak) / static_cast<double>(bytes));
    }
    fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // An interpreter that ends early shows as a failed load, not as the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
    const Options options = read_options(argc, argv);
    if (!options.load_of.empty()) return load_once(options.load_of);
    if (options.json) {
        auto globals = luatable::parse(read_whole(options.path));
        if (!globals) {
            fmt::print(stderr, "{}\n", globals.error().fmt());
            return 1;
        }
        fmt::print("{}\n", json::write_compact(json::Value(std::move(*globals))));
        return 0;
    }

    if (!options.generate.empty()) {
        for (const luatable::bench::Shape& shape : luatable::bench::shapes()) {
            if (shape.name != options.generate) continue;
            const std::string text = shape.generate(options.size_mib << 20);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
        usage();
    }

    const fs::path work = fmt::format("/dev/shm/bench-luatable-{}", ::getpid());
    fs::create_directories(work);
    const Programs programs{work / "driver.lua", work / "load-once.lua", work / "empty.lua"};
    std::ofstream(programs.lua_driver) << k_lua_driver;
    std::ofstream(programs.lua_load_once) << k_lua_load_once;
    std::ofstream{programs.empty};
    fmt::print("times are process CPU time; {} runs each\n", options.runs);
    if (!options.path.empty()) {
        // A given file is copied next to the others so that every load reads it from memory.
        const std::string file = work / "given.lua";
        fs::copy_file(options.path, file);
        bench_file(file, options.path, programs, options.runs);
    }
    for (const luatable::bench::Shape& shape : luatable::bench::shapes()) {
        if (!options.path.empty() || (!options.shape.empty() && shape.name != options.shape)) continue;
        const std::size_t size = shape.name == "numbers" ? std::size_t{33'554'432} : options.size_mib << 20;
        const std::string file = work / fmt::format("{}.lua", shape.name);
        std::ofstream(file, std::ios::binary) << shape.generate(size);
        bench_file(file, fmt::format("{} (generated: {})", shape.name, shape.description), programs, options.runs);
        fs::remove(file);
    }
    fs::remove_all(work);
    return 0;
}
