// Reading saved-variables texts into JSON values (luatable), set beside the reference
// interpreter (lua5.1) and LuaJIT loading the same file, like with like. Ours reads in two
// ways: piece by piece from the file through a small window, with each global's table handed
// over as it closes, as the programs read saved variables (measured first), and the whole
// text read into memory first. Ours keeps its reader between loads, as the programs do.
//  - warm: several loads in one process, each reading the file, building everything and
//    freeing it again; ours in this process, each interpreter through a small driver that
//    runs loadfile and the chunk in a fresh environment each time it is asked to. All take
//    turns load by load, each round in another order, timed in process CPU time (the only
//    clock a stock interpreter has), the median beside the first load, with the minor page
//    faults of a load (a first touch of a page costs dear on a virtual machine).
//  - cold: one load in a fresh process each, its CPU time and page faults less those of the
//    same program loading an empty file (its start-up).
//  - instructions: one load in a fresh process under callgrind, less an empty file's.
// Also the peak resident memory of one load in a fresh process, above the process's start.
// Times are in microseconds; a ratio whose times lie within their noise (the spread of the
// runs, and of the start-up subtracted) is left out. Inputs are generated in the shapes addons
// write (or given), kept under /dev/shm so that every load reads them from memory; then the
// piece-by-piece reader is timed with short reads (a pipe or a network file system hands
// out a few KB at a time) against full ones, on generated texts in memory.
//
//   bench_luatable [--size MIB (16; the numbers list twice that)] [--large MIB (30; 0: none)]
//                  [--runs N] [--shape NAME] [--no-instructions] [FILE]
//   bench_luatable --json FILE      prints the globals as compact JSON
//   bench_luatable --generate NAME  prints a generated input of --size MIB

#include "common/input.h"
#include "common/timing.h"
#include "generate.h"
#include "json/write.h"
#include "luatable/parse.h"
#include "ours.h"
#include "process.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimvale;
using namespace brimvale::luatable::bench;
namespace fs = std::filesystem;

using brimvale::bench::read_whole;

struct Options : brimvale::bench::CommonOptions {
    bool json = false;
    bool instructions = true;
    std::size_t large_mib = 30;
    std::string shape;  // empty: every shape
    std::string generate;
    std::string load_of;  // internal: one load in a fresh process
    bool pieces = false;  // internal: that load piece by piece
};

[[noreturn]] void usage() {
    fmt::print(stderr,
               "usage: bench_luatable [--size MIB] [--large MIB] [--runs N] [--shape NAME] [--no-instructions] "
               "[--json FILE | --generate NAME | FILE]\n");
    std::exit(2);
}

Options read_options(int argc, char** argv) {
    Options options;
    options.size_mib = 16;
    for (int i = 1; i < argc; ++i) {
        if (brimvale::bench::read_common_option(argc, argv, i, options)) continue;
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--no-instructions") {
            options.instructions = false;
        } else if (arg == "--large" && i + 1 < argc) {
            options.large_mib = std::strtoul(argv[++i], nullptr, 10);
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
// and answers with the CPU seconds of that load (compiling, running, and collecting what it
// built) and its minor page faults.
constexpr std::string_view k_lua_driver = R"lua(local path = arg[1]
local function faults()
  local file = assert(io.open("/proc/self/stat"))
  local stat = file:read("*a")
  file:close()
  return tonumber(stat:match("%) %S+ %S+ %S+ %S+ %S+ %S+ %S+ (%d+)"))
end
for _ in io.lines() do
  collectgarbage("collect")
  local before = faults()
  local start = os.clock()
  local chunk = assert(loadfile(path))
  setfenv(chunk, {})
  chunk()
  chunk = nil
  collectgarbage("collect")
  local seconds = os.clock() - start
  io.write(string.format("%.6f %d\n", seconds, faults() - before))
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

// The readers compared; each round of loads begins with another.
enum class Reader { Pieces, Whole, Lua51, LuaJit };
constexpr std::array<Reader, 4> k_readers{Reader::Pieces, Reader::Whole, Reader::Lua51, Reader::LuaJit};

std::string_view name_of(Reader reader) {
    switch (reader) {
    case Reader::Pieces: return "piece by piece";
    case Reader::Whole: return "whole text";
    case Reader::Lua51: return "lua5.1";
    case Reader::LuaJit: return "luajit";
    }
    return "";
}

bool is_interpreter(Reader reader) { return reader == Reader::Lua51 || reader == Reader::LuaJit; }

struct Programs {
    std::string self;           // this program's file, which callgrind runs too
    std::string lua_driver;     // warm loads
    std::string lua_load_once;  // one load with its peak memory
    std::string empty;          // an empty file, for the start-up of all
};

// The command line of one load of `file` in a fresh process.
std::vector<std::string> load_command(Reader reader, const Programs& programs, const std::string& file) {
    switch (reader) {
    case Reader::Pieces: return {programs.self, "--pieces", "--load-once", file};
    case Reader::Whole: return {programs.self, "--load-once", file};
    case Reader::Lua51: return {"lua5.1", programs.lua_load_once, file};
    case Reader::LuaJit: return {"luajit", programs.lua_load_once, file};
    }
    return {};
}

// Loads of one reader: CPU seconds and page faults in the order taken.
struct Samples {
    std::vector<double> seconds;
    std::vector<std::int64_t> faults;
    void add(double s, std::int64_t f) {
        seconds.push_back(s);
        faults.push_back(f);
    }
};

template <typename T>
T median_of(std::vector<T> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The spread of the middle half of `values`.
double spread_of(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() * 3 / 4] - values[values.size() / 4];
}

// What one reader's loads came to: a time with its noise, and page faults.
struct Figure {
    bool ran = false;
    double seconds = 0;
    double noise = 0;
    double first = 0;
    std::int64_t faults = 0;
    std::size_t peak = 0;  // cold: above the process's start
    int runs = 0;
};

constexpr double k_clock_tick = 1e-6;

Figure warm_figure(const Samples& samples) {
    if (samples.seconds.empty()) return {};
    return {.ran = true,
            .seconds = median_of(samples.seconds),
            .noise = std::max(k_clock_tick, spread_of(samples.seconds)),
            .first = samples.seconds.front(),
            .faults = median_of(samples.faults),
            .peak = 0,
            .runs = static_cast<int>(samples.seconds.size())};
}

// Fresh processes: the loads of the file less those of the empty file.
struct ColdSamples {
    Samples loads, empty;
    std::size_t peak = 0;
    bool failed = false;
};

Figure cold_figure(const ColdSamples& samples) {
    if (samples.failed || samples.loads.seconds.empty()) return {};
    const double start_up = median_of(samples.empty.seconds);
    return {.ran = true,
            .seconds = std::max(median_of(samples.loads.seconds) - start_up, 0.0),
            .noise = std::max(k_clock_tick, spread_of(samples.loads.seconds) + spread_of(samples.empty.seconds)),
            .first = start_up,
            .faults = median_of(samples.loads.faults) - median_of(samples.empty.faults),
            .peak = samples.peak,
            .runs = static_cast<int>(samples.loads.seconds.size())};
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// "2.10 x as fast as lua5.1", or that the two lie within their noise.
std::string ratio_text(const Figure& ours, const Figure& theirs, std::string_view name) {
    if (!ours.ran || !theirs.ran) return "";
    if (std::abs(theirs.seconds - ours.seconds) <= ours.noise + theirs.noise || ours.seconds <= ours.noise) {
        return fmt::format("  within noise of {}", name);
    }
    return fmt::format("  {:.2f} x as fast as {}", theirs.seconds / ours.seconds, name);
}

using Figures = std::array<Figure, k_readers.size()>;

void print_figures(std::string_view kind, const Figures& figures, std::size_t bytes, std::string_view detail) {
    bool first_line = true;
    for (const Reader reader : k_readers) {
        const Figure& f = figures[static_cast<std::size_t>(reader)];
        fmt::print("  {:5} {:15}", std::exchange(first_line, false) ? kind : "", name_of(reader));
        if (!f.ran) {
            fmt::print("  not run (missing, or it refused the file)\n");
            continue;
        }
        fmt::print(" {:9.0f} us", f.seconds * 1e6);
        if (f.seconds > f.noise) {
            fmt::print(" {:7.1f} MB/s", mb(bytes) / f.seconds);
        } else {
            fmt::print(" {:>12}", "(noise)");
        }
        fmt::print("  {:6} faults  ({} {:.0f} us{})", f.faults, detail, f.first * 1e6,
                   kind == "cold" ? "" : fmt::format(", median of {}", f.runs));
        if (!is_interpreter(reader)) {
            fmt::print("{}{}", ratio_text(f, figures[static_cast<std::size_t>(Reader::Lua51)], "lua5.1"),
                       ratio_text(f, figures[static_cast<std::size_t>(Reader::LuaJit)], "luajit"));
        }
        fmt::print("\n");
    }
}

Figures run_warm(const std::string& file, const Programs& programs, int runs, Ours& ours, bool& refused) {
    std::array<Samples, k_readers.size()> samples;
    InterpreterDriver lua51("lua5.1", programs.lua_driver, file);
    InterpreterDriver luajit("luajit", programs.lua_driver, file);
    std::array<bool, k_readers.size()> running{true, true, true, true};
    for (int run = 0; run < runs; ++run) {
        for (std::size_t turn = 0; turn < k_readers.size(); ++turn) {
            const Reader reader = k_readers[(static_cast<std::size_t>(run) + turn) % k_readers.size()];
            const auto index = static_cast<std::size_t>(reader);
            if (!running[index]) continue;
            if (is_interpreter(reader)) {
                const auto load = (reader == Reader::Lua51 ? lua51 : luajit).load();
                if (load) samples[index].add(load->seconds, load->faults);
                running[index] = load.has_value();
                continue;
            }
            const auto load = ours.load(file, reader == Reader::Pieces ? Reading::Pieces : Reading::Whole);
            if (!load) {
                refused = true;
                return {};
            }
            samples[index].add(load->seconds, load->faults);
        }
    }
    Figures figures;
    for (std::size_t i = 0; i < k_readers.size(); ++i) figures[i] = warm_figure(samples[i]);
    return figures;
}

// Fresh processes in turns, so that a change of load on the machine falls on all alike; the
// first of each round goes last in the next, since memory another process has just freed can
// be dear to touch again.
Figures run_cold(const std::string& file, const Programs& programs, int runs) {
    std::array<ColdSamples, k_readers.size()> samples;
    for (int run = 0; run < runs; ++run) {
        for (std::size_t turn = 0; turn < k_readers.size(); ++turn) {
            const Reader reader = k_readers[(static_cast<std::size_t>(run) + turn) % k_readers.size()];
            ColdSamples& s = samples[static_cast<std::size_t>(reader)];
            if (s.failed) continue;
            const auto load = run_program(load_command(reader, programs, file));
            const auto empty = run_program(load_command(reader, programs, programs.empty));
            if (!load || !empty) {
                s.failed = true;
                continue;
            }
            s.loads.add(load->cpu_seconds, load->faults);
            s.empty.add(empty->cpu_seconds, empty->faults);
            s.peak = std::max(s.peak, load->peak_bytes());
        }
    }
    if (samples[0].failed || samples[1].failed) {
        fmt::print(stderr, "a fresh process failed to read {}\n", file);
        std::exit(1);
    }
    Figures figures;
    for (std::size_t i = 0; i < k_readers.size(); ++i) figures[i] = cold_figure(samples[i]);
    return figures;
}

void print_instructions(const std::string& file, const Programs& programs, std::size_t bytes) {
    std::array<std::optional<std::uint64_t>, k_readers.size()> counts;
    for (const Reader reader : k_readers) {
        const auto load = count_instructions(load_command(reader, programs, file));
        const auto empty = count_instructions(load_command(reader, programs, programs.empty));
        if (load && empty) counts[static_cast<std::size_t>(reader)] = *load - std::min(*load, *empty);
    }
    if (!counts[0]) {
        fmt::print("  instructions not counted (valgrind missing)\n");
        return;
    }
    fmt::print("  instructions of one load in a fresh process, start-up subtracted (callgrind):\n");
    for (const Reader reader : k_readers) {
        const auto& count = counts[static_cast<std::size_t>(reader)];
        if (!count) {
            fmt::print("        {:15}  not run\n", name_of(reader));
            continue;
        }
        fmt::print("        {:15} {:12} ({:.1f} a byte)", name_of(reader), *count,
                   static_cast<double>(*count) / static_cast<double>(bytes));
        for (const Reader other : {Reader::Lua51, Reader::LuaJit}) {
            const auto& theirs = counts[static_cast<std::size_t>(other)];
            if (is_interpreter(reader) || !theirs || *count == 0) continue;
            fmt::print("  {:.2f} x fewer than {}", static_cast<double>(*theirs) / static_cast<double>(*count), name_of(other));
        }
        fmt::print("\n");
    }
}

// All figures of one input, which is in `file`.
void bench_file(const std::string& file, std::string_view label, const Programs& programs, const Options& options,
                Ours& ours) {
    const std::size_t bytes = fs::file_size(file);
    fmt::print("{}: {:.3f} MB ({:.2f} MiB)\n", label, mb(bytes), static_cast<double>(bytes) / (1 << 20));
    if (const auto refused = luatable::parse(read_whole(file)); !refused) {
        fmt::print("  luatable::parse refused it: {}\n", refused.error().fmt());
        return;
    }
    bool refused = false;
    const Figures warm = run_warm(file, programs, options.runs, ours, refused);
    if (refused) {
        fmt::print("  luatable::parse refused it read piece by piece\n");
        return;
    }
    print_figures("warm", warm, bytes, "first");
    const Figures cold = run_cold(file, programs, options.runs);
    print_figures("cold", cold, bytes, fmt::format("fresh processes, start-up"));
    if (options.instructions) print_instructions(file, programs, bytes);

    const auto times_file = [&](std::size_t peak) { return static_cast<double>(peak) / static_cast<double>(bytes); };
    fmt::print("  peak memory above the process's start:");
    for (const Reader reader : k_readers) {
        const Figure& f = cold[static_cast<std::size_t>(reader)];
        if (f.ran && f.peak > 0) fmt::print(" {} {:.1f} MB = {:.2f} x the file;", name_of(reader), mb(f.peak), times_file(f.peak));
    }
    fmt::print(" (the whole text includes the text read)\n");
}

// The size of each file of a shape: the asked one, or 64 KiB, 1 MiB and 4 MiB (up to the asked
// size; only the first for 0) and, for the price texts, one large file.
std::vector<std::size_t> sizes_of(const Shape& shape, const Options& options) {
    if (shape.sizes == Shape::Sizes::Asked) {
        return {(shape.name == "numbers" ? 2 * options.size_mib : options.size_mib) << 20};
    }
    std::vector<std::size_t> sizes;
    const std::size_t largest = options.size_mib == 0 ? std::size_t{64} << 10 : options.size_mib << 20;
    for (const std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{4} << 20}) {
        if (size <= largest) sizes.push_back(size);
    }
    if (shape.name == "packed-prices" && options.large_mib > 0) sizes.push_back(options.large_mib << 20);
    return sizes;
}

std::string size_text(std::size_t bytes) {
    return bytes < (1 << 20) ? fmt::format("{} KiB", bytes >> 10) : fmt::format("{} MiB", bytes >> 20);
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
        for (const Shape& shape : shapes()) {
            if (shape.name != options.generate) continue;
            const std::string text = shape.generate(options.size_mib << 20);
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
        usage();
    }

    const fs::path work = fmt::format("/dev/shm/bench-luatable-{}", ::getpid());
    fs::create_directories(work);
    const Programs programs{fs::read_symlink("/proc/self/exe"), work / "driver.lua", work / "load-once.lua",
                            work / "empty.lua"};
    std::ofstream(programs.lua_driver) << k_lua_driver;
    std::ofstream(programs.lua_load_once) << k_lua_load_once;
    std::ofstream{programs.empty};
    const auto cpu = brimvale::bench::stay_on_one_cpu();
    fmt::print("times are process CPU time in microseconds; {} runs each; {}\n", options.runs,
               cpu ? fmt::format("every process on CPU {}", *cpu) : std::string("processes not kept on one CPU"));
    Ours ours;
    if (!options.path.empty()) {
        // A given file is copied next to the others so that every load reads it from memory.
        const std::string file = work / "given.lua";
        fs::copy_file(options.path, file);
        bench_file(file, options.path, programs, options, ours);
    }
    for (const Shape& shape : shapes()) {
        if (!options.path.empty() || (!options.shape.empty() && shape.name != options.shape)) continue;
        for (const std::size_t size : sizes_of(shape, options)) {
            const std::string file = work / fmt::format("{}.lua", shape.name);
            std::ofstream(file, std::ios::binary) << shape.generate(size);
            bench_file(file, fmt::format("{} {} (generated: {})", shape.name, size_text(size), shape.description),
                       programs, options, ours);
            fs::remove(file);
        }
    }
    if (options.path.empty() && (options.shape.empty() || options.shape == "short-reads")) {
        bench_short_reads(options.size_mib, options.runs);
    }
    fs::remove_all(work);
    return 0;
}
