// Reading saved-variables texts into JSON values (luatable::parse), set beside the reference
// interpreter loading the same file, like with like. Ours reads in two ways: the whole text
// read into memory first, and piece by piece from the file through a small window, with each
// global's table handed over as it closes, as the programs read saved variables.
//  - warm: several loads in one process, each reading the file, building everything and
//    freeing it again; ours in this process, lua5.1 through a small driver that runs
//    loadfile and the chunk in a fresh environment each time it is asked to. The three take
//    turns load by load, each round in another order, and are timed in process CPU time (the
//    only clock a stock lua5.1 has), the median beside the first load.
//  - cold: one load in a fresh process each, its CPU time less that of the same program
//    loading an empty file (its start-up); lua5.1 runs the chunk in a fresh environment too.
// Also the peak resident memory of one load in a fresh process, above the process's start. Inputs are generated in the shapes
// addons write (or given), kept under /dev/shm so that every load reads them from memory.
//
//   bench_luatable [--size MIB (16; the numbers list twice that)] [--runs N] [--shape NAME] [FILE]
//   bench_luatable --json FILE      prints the globals as compact JSON
//   bench_luatable --generate NAME  prints a generated input of --size MIB

#include "base/file.h"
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
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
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
    bool pieces = false;  // internal: that load piece by piece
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
        } else if (arg == "--pieces") {
            options.pieces = true;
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

// The two ways of reading ours.
enum class Reading { Whole, Pieces };

// Reads the file piece by piece as the programs read saved variables: through a window of the
// text, each global's table handed over as it closes and given back.
std::expected<luatable::LuaGlobals, luatable::LuaParseError> parse_in_pieces(const std::string& path) {
    auto file = base::File::open(path, base::File::Access::Read);
    if (!file) {
        fmt::print(stderr, "cannot open {}: {}\n", path, file.error().message());
        std::exit(1);
    }
    const luatable::TextReader read = [&](std::span<char> buffer) {
        const auto got = file->read(buffer.data(), buffer.size());
        if (!got) {
            fmt::print(stderr, "cannot read {}: {}\n", path, got.error().message());
            std::exit(1);
        }
        return *got;
    };
    return luatable::parse(read, 1, [](std::span<const std::string>, json::Value table) { return table; });
}

std::expected<luatable::LuaGlobals, luatable::LuaParseError> parse_file(const std::string& path, Reading reading) {
    return reading == Reading::Whole ? luatable::parse(read_whole(path)) : parse_in_pieces(path);
}

// The fresh process's side: reads and parses the file once and prints "<rss before> <peak>".
int load_once(const std::string& path, Reading reading) {
    const std::size_t before = status_bytes("VmRSS:");
    const auto globals = parse_file(path, reading);
    if (!globals) return 1;
    fmt::print("{} {}\n", before, status_bytes("VmHWM:"));
    return 0;
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// CPU seconds of loads in fresh processes, and of loads of an empty file by the same program.
struct ColdTimes {
    std::vector<double> loads, empty;
    std::size_t peak = 0;  // above the process's own start
};

struct Programs {
    std::string lua_driver;     // warm loads
    std::string lua_load_once;  // one load with its peak memory
    std::string empty;          // an empty file, for the start-up of both
};

struct Cold {
    ColdTimes whole, pieces, lua;
    bool lua_ran = true;
};

// Runs one load of `file` and one of the empty file in fresh processes of `program` (empty
// for this one, with the arguments that select its way of reading); false when one failed.
bool run_cold_pair(const std::vector<std::string>& program, const std::string& file, const std::string& empty,
                   ColdTimes& times) {
    auto with = [&](const std::string& path) {
        std::vector<std::string> args = program;
        args.push_back(path);
        return run_program(args);
    };
    const auto load = with(file);
    const auto load_empty = with(empty);
    if (!load || !load_empty) return false;
    times.loads.push_back(load->cpu_seconds);
    times.empty.push_back(load_empty->cpu_seconds);
    times.peak = std::max(times.peak, load->peak_bytes());
    return true;
}

// Ours read whole, ours read piece by piece, and lua5.1 take turns, the first of each round
// going last in the next: on a virtual machine memory that another process has just freed
// can be dear to touch again, which must not fall on one of them alone.
constexpr int k_turns = 3;

// Fresh processes in turns, so that a change of load on the machine falls on all alike.
Cold run_cold(const std::string& file, const Programs& programs, int runs) {
    Cold cold;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < k_turns; ++turn) {
            switch ((run + turn) % k_turns) {
            case 0:
            case 1: {
                const bool whole = (run + turn) % k_turns == 0;
                const std::vector<std::string> program =
                    whole ? std::vector<std::string>{"/proc/self/exe", "--load-once"}
                          : std::vector<std::string>{"/proc/self/exe", "--pieces", "--load-once"};
                if (!run_cold_pair(program, file, programs.empty, whole ? cold.whole : cold.pieces)) {
                    fmt::print(stderr, "a fresh process failed to read {}\n", file);
                    std::exit(1);
                }
                break;
            }
            default:
                if (cold.lua_ran) cold.lua_ran = run_cold_pair({"lua5.1", programs.lua_load_once}, file, programs.empty, cold.lua);
            }
        }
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
    if (const auto refused = luatable::parse(read_whole(file)); !refused) {
        fmt::print("  luatable::parse refused it: {}\n", refused.error().fmt());
        return;
    }
    const auto rate = [&](double seconds) { return mb(bytes) / seconds; };

    // Warm loads in turns, ours in this process and the interpreter's in its own, so that a
    // change of speed of the machine falls on all alike.
    std::vector<double> whole_times, pieces_times, lua_times;
    LuaDriver driver(programs.lua_driver, file);
    bool lua_ran = true;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < k_turns; ++turn) {
            const int who = (run + turn) % k_turns;
            if (who < 2) {
                const Reading reading = who == 0 ? Reading::Whole : Reading::Pieces;
                const double start = bench::process_cpu_seconds();
                const bool read = parse_file(file, reading).has_value();
                (reading == Reading::Whole ? whole_times : pieces_times).push_back(bench::process_cpu_seconds() - start);
                if (!read) {
                    fmt::print("  luatable::parse refused it read piece by piece\n");
                    return;
                }
            } else if (lua_ran) {
                const auto lua_time = driver.load();
                if (lua_time) lua_times.push_back(*lua_time);
                lua_ran = lua_time.has_value();
            }
        }
    }
    const bool lua_warm_ran = lua_ran && !lua_times.empty();
    const RunTimes lua_warm = lua_warm_ran ? bench::summarize_times(lua_times) : RunTimes{};
    const auto print_warm = [&](std::string_view first, std::string_view name, const RunTimes& times) {
        fmt::print("  {:5} {:21} {:7.1f} MB/s  (median of {} {:.3f} s, first {:.3f} s)", first, name, rate(times.median),
                   times.runs, times.median, times.first);
        if (lua_warm_ran && name != "lua5.1") fmt::print("  {:.2f} x as fast as lua5.1", lua_warm.median / times.median);
        fmt::print("\n");
    };
    print_warm("warm", "whole text", bench::summarize_times(whole_times));
    print_warm("", "piece by piece", bench::summarize_times(pieces_times));
    if (lua_warm_ran) {
        print_warm("", "lua5.1", lua_warm);
    } else {
        fmt::print("        lua5.1                not run (missing, or it refused the file)\n");
    }

    const Cold cold = run_cold(file, programs, runs);
    const bool lua_cold_ran = cold.lua_ran && !cold.lua.loads.empty();
    const double lua_cold = lua_cold_ran ? median_less(cold.lua.loads, cold.lua.empty) : 0;
    const auto print_cold = [&](std::string_view first, std::string_view name, const ColdTimes& times) {
        const double seconds = median_less(times.loads, times.empty);
        fmt::print("  {:5} {:21} {:7.1f} MB/s  (median of {} fresh processes {:.3f} s, start-up {:.3f} s subtracted)",
                   first, name, rate(seconds), times.loads.size(), seconds, bench::summarize_times(times.empty).median);
        if (lua_cold_ran && name != "lua5.1") fmt::print("  {:.2f} x as fast as lua5.1", lua_cold / seconds);
        fmt::print("\n");
    };
    print_cold("cold", "whole text", cold.whole);
    print_cold("", "piece by piece", cold.pieces);
    if (lua_cold_ran) print_cold("", "lua5.1", cold.lua);

    const auto times_file = [&](std::size_t peak) { return static_cast<double>(peak) / static_cast<double>(bytes); };
    fmt::print("  peak memory (the process's start excluded): whole text {:.1f} MB = {:.2f} x the file (the text read "
               "included), piece by piece {:.2f} x",
               mb(cold.whole.peak), times_file(cold.whole.peak), times_file(cold.pieces.peak));
    if (lua_cold_ran && cold.lua.peak > 0) fmt::print(", lua5.1 {:.2f} x", times_file(cold.lua.peak));
    fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // An interpreter that ends early shows as a failed load, not as the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
    const Options options = read_options(argc, argv);
    if (!options.load_of.empty()) return load_once(options.load_of, options.pieces ? Reading::Pieces : Reading::Whole);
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
    const auto cpu = bench::stay_on_one_cpu();
    fmt::print("times are process CPU time; {} runs each; {}\n", options.runs,
               cpu ? fmt::format("every process on CPU {}", *cpu) : std::string("processes not kept on one CPU"));
    if (!options.path.empty()) {
        // A given file is copied next to the others so that every load reads it from memory.
        const std::string file = work / "given.lua";
        fs::copy_file(options.path, file);
        bench_file(file, options.path, programs, options.runs);
    }
    for (const luatable::bench::Shape& shape : luatable::bench::shapes()) {
        if (!options.path.empty() || (!options.shape.empty() && shape.name != options.shape)) continue;
        // The list of numbers is twice the size: 32 MiB by default, the largest file read.
        const std::size_t size = (shape.name == "numbers" ? 2 * options.size_mib : options.size_mib) << 20;
        const std::string file = work / fmt::format("{}.lua", shape.name);
        std::ofstream(file, std::ios::binary) << shape.generate(size);
        bench_file(file, fmt::format("{} (generated: {})", shape.name, shape.description), programs, options.runs);
        fs::remove(file);
    }
    fs::remove_all(work);
    return 0;
}
