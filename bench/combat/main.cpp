// Throughput of the combat-log side: line parsing, log following and the pull summarizer, over
// a generated log or a given one. With --list, one line per kept pull instead, to check a real
// log's pulls by eye; --reports adds after each the body the engine would upload for it (group
// report included), compact on one line.
//
// Year-less dates are read near --now, as the engine reads them near its wall clock (else the
// present for a given log); --list dates each line after the first near the line before, as the
// engine does.
//
//   bench_combat [--size MIB] [--runs N] [--now UNIX_MS] [--list [--reports]] [LOG]

#include "combat/dater.h"
#include "combat/line.h"
#include "combat/summarizer.h"
#include "combat/tail.h"
#include "common/input.h"
#include "common/timing.h"
#include "companion/encounter.h"
#include "generate.h"
#include "roster/analyzer.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimvale::combat;
using brimvale::bench::RunTimes;
using brimvale::bench::time_runs;

struct Options : brimvale::bench::CommonOptions {
    bool list = false;
    bool reports = false;
};

Options read_options(int argc, char** argv) {
    Options options;
    options.size_mib = 128;
    for (int i = 1; i < argc; ++i) {
        if (brimvale::bench::read_common_option(argc, argv, i, options)) continue;
        const std::string_view arg = argv[i];
        if (arg == "--list") {
            options.list = true;
        } else if (arg == "--reports") {
            options.reports = true;
        } else {
            fmt::print(stderr, "usage: bench_combat [--size MIB] [--runs N] [--now UNIX_MS] [--list [--reports]] [LOG]\n");
            std::exit(2);
        }
    }
    return options;
}

void report(std::string_view what, RunTimes times, std::size_t bytes, std::size_t lines) {
    const double seconds = times.median;
    fmt::print("{:<24} {:8.1f} MB/s {:10.0f} lines/s  ({} lines, {:.1f} MB, median of {} {:.3f} s, first {:.3f} s)\n",
               what, static_cast<double>(bytes) / seconds / 1e6, static_cast<double>(lines) / seconds, lines,
               static_cast<double>(bytes) / 1e6, times.runs, seconds, times.first);
}

// The summaries of the pulls that the line closed; an unreadable line closes none.
std::vector<PullSummary> feed(PullSummarizer& summarizer, std::string_view text, std::int64_t now_ms) {
    const auto line = parse_combat_line_near(text, now_ms);
    return line ? summarizer.feed_line(*line) : std::vector<PullSummary>{};
}

// As the engine reads a log: the lines are dated one after another, the first near `now_ms`, and
// each goes to the group analyzer before the summarizer.
void list_pulls(const std::vector<std::string_view>& lines, std::int64_t now_ms, bool reports) {
    PullSummarizer summarizer;
    brimvale::roster::GroupAnalyzer analyzer;
    const auto print = [&](const PullSummary& pull) {
        const std::chrono::sys_time<std::chrono::milliseconds> started{std::chrono::milliseconds(pull.started_at_ms)};
        fmt::print("#{:<4} {:%Y-%m-%d %H:%M:%S} {:8.1f} s  {:<10} {:<40} {}\n", pull.pull_number, started,
                   pull.duration_sec, pull.pull_kind, pull.encounter, pull.result);
        if (!reports) return;
        const auto body = brimvale::companion::build_encounter_body(analyzer, pull, std::nullopt);
        fmt::print("{}\n", body ? std::string_view(body->body) : std::string_view("(no report)"));
    };
    LogDater dater;
    for (const std::string_view text : lines) {
        const auto line = dater.parse(text, now_ms);
        if (!line) continue;
        analyzer.on_line(line->fields(), line->at_ms());
        for (const PullSummary& pull : summarizer.feed_line(*line)) print(pull);
    }
    for (const PullSummary& pull : summarizer.flush()) print(pull);
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void bench_summarizer(const Options& options, const std::vector<std::string_view>& lines, std::size_t bytes,
                      std::int64_t now_ms) {
    std::size_t kept = 0;
    std::size_t retained = 0;
    const RunTimes time = time_runs(options.runs, [&] {
        const std::size_t before = heap_in_use();
        PullSummarizer summarizer;
        kept = 0;
        for (const std::string_view line : lines) kept += feed(summarizer, line, now_ms).size();
        kept += summarizer.flush().size();
        retained = heap_in_use() - before;
    });
    report("PullSummarizer", time, bytes, lines.size());
    fmt::print("  {} kept pulls; {:.1f} KiB held by the summarizer at the end\n", kept,
               static_cast<double>(retained) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    const std::string log = options.path.empty() ? brimvale::combat::bench::generate_log(options.size_mib << 20)
                                                 : brimvale::bench::read_whole(options.path);
    const std::vector<std::string_view> lines = brimvale::bench::split_lines(log);
    const std::int64_t now_ms = brimvale::bench::reference_now_ms(options);
    if (options.list) {
        list_pulls(lines, now_ms, options.reports);
        return 0;
    }
    const std::size_t line_bytes = brimvale::bench::line_bytes(lines);
    brimvale::bench::print_log_summary(options.path.empty() ? "generated" : options.path, log.size(), lines);

    std::size_t parsed = 0;
    const RunTimes parse_time = time_runs(options.runs, [&] {
        parsed = 0;
        for (const std::string_view line : lines) {
            if (const auto combat_line = parse_combat_line_near(line, now_ms)) parsed += combat_line->size() != 0;
        }
    });
    report("parse_combat_line_near", parse_time, line_bytes, lines.size());
    fmt::print("  {} of {} lines parsed\n", parsed, lines.size());

    // The follower reads from a file in /dev/shm, which stays in memory like the page cache.
    const std::filesystem::path file = fmt::format("/dev/shm/bench-combat-{}.txt", ::getpid());
    {
        std::ofstream out(file, std::ios::binary);
        out << log;
    }
    std::size_t tailed_lines = 0;
    const RunTimes tail_time = time_runs(options.runs, [&] {
        tailed_lines = 0;
        auto tailer = LogTailer::from_start(file);
        for (;;) {
            const auto polled = tailer.poll();
            if (!polled || (polled->empty() && tailer.offset() == log.size())) break;
            tailed_lines += polled->size();
        }
    });
    std::filesystem::remove(file);
    report("LogTailer::poll", tail_time, log.size(), tailed_lines);
    bench_summarizer(options, lines, line_bytes, now_ms);
    return 0;
}
