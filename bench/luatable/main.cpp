// Throughput and peak memory of reading a saved-variables text into JSON values
// (text -> tokens -> Lua values -> LuaGlobals), over a generated file or a given one, beside
// the reference interpreter loading the same file when it is installed.
//
//   bench_luatable [--size MIB] [--runs N] [FILE]
//   bench_luatable --json FILE      prints the globals as compact JSON

#include "common/input.h"
#include "common/timing.h"
#include "generate.h"
#include "json/write.h"
#include "luatable/lexer/scan.h"
#include "luatable/limits.h"
#include "luatable/parse.h"
#include "luatable/parser.h"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimvale;
using Clock = std::chrono::steady_clock;

using bench::median_seconds;
using bench::read_whole;

struct Options : bench::CommonOptions {
    bool json = false;
    std::string peak_of;  // internal: measure one read in a fresh process
};

[[noreturn]] void usage() {
    fmt::print(stderr, "usage: bench_luatable [--size MIB] [--runs N] [--json] [FILE]\n");
    std::exit(2);
}

Options read_options(int argc, char** argv) {
    Options options;
    options.size_mib = 30;
    for (int i = 1; i < argc; ++i) {
        if (bench::read_common_option(argc, argv, i, options)) continue;
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--peak-of" && i + 1 < argc) {
            options.peak_of = argv[++i];
        } else {
            usage();
        }
    }
    if (options.json && options.path.empty()) usage();
    return options;
}

// A "VmRSS"/"VmHWM" figure of this process in bytes.
std::size_t status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Runs a program, its output captured (or dropped); no value when it could not run or failed.
std::optional<std::string> run_program(const std::vector<std::string>& args) {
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
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

// The fresh process's side of the memory measurement: "<rss before> <peak>" in bytes.
int measure_peak(const std::string& path) {
    const std::string text = read_whole(path);
    const std::size_t before = status_bytes("VmRSS:");
    const auto globals = luatable::parse(text);
    if (!globals) return 1;
    fmt::print("{} {}\n", before, status_bytes("VmHWM:"));
    return 0;
}

// Median seconds of each stage of one read, and of freeing its result.
void report_stages(const std::string& text, int runs) {
    std::vector<double> lex, parse, convert, release;
    const auto since = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        auto tokens = luatable::lex_lua(text);
        lex.push_back(since(start));
        start = Clock::now();
        auto assignments = luatable::parse_assignments(luatable::LuaParser(std::move(*tokens), luatable::k_max_depth));
        parse.push_back(since(start));
        start = Clock::now();
        auto globals = std::make_unique<luatable::LuaGlobals>(luatable::collect_globals(std::move(*assignments)));
        convert.push_back(since(start));
        start = Clock::now();
        globals.reset();
        release.push_back(since(start));
    }
    const auto median = [](std::vector<double>& times) {
        std::ranges::sort(times);
        return times[times.size() / 2] * 1000;
    };
    fmt::print("  stages (ms)          lex {:.0f}, parse {:.0f}, to JSON {:.0f}; freeing the result {:.0f}\n", median(lex),
               median(parse), median(convert), median(release));
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    if (!options.peak_of.empty()) return measure_peak(options.peak_of);
    if (options.json) {
        auto globals = luatable::parse(read_whole(options.path));
        if (!globals) {
            fmt::print(stderr, "{}\n", globals.error().fmt());
            return 1;
        }
        fmt::print("{}\n", json::write_compact(json::Value(std::move(*globals))));
        return 0;
    }

    const bool generated = options.path.empty();
    const std::string text = generated ? luatable::bench::generate_saved_variables(options.size_mib << 20)
                                       : read_whole(options.path);
    // The fresh processes read the file from /dev/shm, which stays in memory.
    const std::string file = generated ? fmt::format("/dev/shm/bench-luatable-{}.lua", ::getpid()) : options.path;
    if (generated) std::ofstream(file, std::ios::binary) << text;
    fmt::print("file: {}, {:.1f} MB ({:.2f} MiB)\n", generated ? "generated" : file,
               static_cast<double>(text.size()) / 1e6, mib(text.size()));

    std::size_t globals_count = 0;
    bool failed = false;
    const double seconds = median_seconds(options.runs, [&] {
        auto globals = luatable::parse(text);
        failed = !globals;
        if (globals) globals_count = globals->size();
    });
    if (failed) {
        fmt::print(stderr, "the text did not parse: {}\n", luatable::parse(text).error().fmt());
        return 1;
    }
    fmt::print("luatable::parse        {:8.1f} MB/s  (median of {} runs: {:.3f} s, {} globals)\n",
               static_cast<double>(text.size()) / seconds / 1e6, options.runs, seconds, globals_count);

    report_stages(text, options.runs);

    if (const auto peak = run_program({"/proc/self/exe", "--peak-of", file})) {
        std::size_t before = 0, hwm = 0;
        std::istringstream(*peak) >> before >> hwm;
        const std::size_t baseline = before > text.size() ? before - text.size() : 0;
        fmt::print("peak memory            {:8.1f} MiB = {:.2f} x the file (text held in memory included; "
                   "process baseline {:.1f} MiB excluded)\n",
                   mib(hwm - baseline), static_cast<double>(hwm - baseline) / static_cast<double>(text.size()),
                   mib(baseline));
    } else {
        fmt::print("peak memory            not measured\n");
    }

    std::optional<double> lua_seconds;
    const double lua_time = median_seconds(options.runs, [&] {
        if (run_program({"lua5.1", file})) lua_seconds = 0;
    });
    if (lua_seconds) {
        fmt::print("lua5.1 loading it      {:8.1f} MB/s  (median {:.3f} s); ours is {:.2f} x as fast\n",
                   static_cast<double>(text.size()) / lua_time / 1e6, lua_time, lua_time / seconds);
    } else {
        fmt::print("lua5.1 loading it      not run (lua5.1 missing or it failed)\n");
    }
    if (generated) std::filesystem::remove(file);
    return 0;
}
