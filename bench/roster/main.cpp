// Throughput of the engine's per-line work on a 20-player raid log: every line goes to the
// pull summarizer and to the group analyzer, and each closed pull gets its group report. The
// pipelines take turns run by run, timed in process CPU time on one CPU; lines are read into
// one line kept throughout, as the engine reads them, except in the last pipeline, which hands
// each its raw text.
//
// The engine reads year-less dates near its wall clock: --now gives that time for a given log
// (else the present). --steps-back N makes the generated log's clock go back by an hour N times.
//
//   bench_roster [--size MIB] [--runs N] [--now UNIX_MS] [--steps-back N] [LOG]

#include "combat/line.h"
#include "combat/summarizer.h"
#include "common/input.h"
#include "common/timing.h"
#include "raid_log.h"
#include "roster/analyzer.h"
#include "roster/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimvale;
using bench::RunTimes;

struct Options : bench::CommonOptions {
    int steps_back = 0;
};

Options read_options(int argc, char** argv) {
    Options options;
    options.size_mib = 128;
    for (int i = 1; i < argc; ++i) {
        if (bench::read_common_option(argc, argv, i, options)) continue;
        if (std::string_view(argv[i]) == "--steps-back" && i + 1 < argc) {
            options.steps_back = std::max(0, std::atoi(argv[++i]));
            continue;
        }
        fmt::print(stderr, "usage: bench_roster [--size MIB] [--runs N] [--now UNIX_MS] [--steps-back N] [LOG]\n");
        std::exit(2);
    }
    return options;
}

void report(std::string_view what, RunTimes times, std::size_t bytes, std::size_t lines) {
    const double seconds = times.median;
    fmt::print("{:<40} {:8.1f} MB/s {:10.0f} lines/s  (median of {} {:.3f} s, first {:.3f} s, {} page faults)\n", what,
               static_cast<double>(bytes) / seconds / 1e6, static_cast<double>(lines) / seconds, times.runs, seconds,
               times.first, times.faults);
}

struct Counts {
    std::size_t pulls = 0;
    std::size_t reports = 0;
    std::size_t report_bytes = 0;
    std::size_t members = 0;
};

void handle(const std::vector<combat::PullSummary>& closed, const roster::GroupAnalyzer& analyzer, Counts& counts) {
    for (const combat::PullSummary& summary : closed) {
        ++counts.pulls;
        const auto group = roster::build_group_report(summary, analyzer, nullptr, {});
        if (!group) continue;
        ++counts.reports;
        counts.report_bytes += roster::group_report_json_len(*group);
        counts.members += group->members.size();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    const std::string log = options.path.empty()
                                ? roster::bench::generate_raid_log(options.size_mib << 20, options.steps_back)
                                : bench::read_whole(options.path);
    const std::vector<std::string_view> lines = bench::split_lines(log);
    const std::size_t bytes = bench::line_bytes(lines);
    const std::string source = options.path.empty()
                                   ? fmt::format("generated 20-player raid, {} steps back", options.steps_back)
                                   : options.path;
    bench::print_log_summary(source, log.size(), lines);
    const std::int64_t now_ms = bench::reference_now_ms(options);

    const auto cpu = bench::stay_on_one_cpu();
    fmt::print("times are process CPU time, {} runs of each in turns, {}\n", options.runs,
               cpu ? fmt::format("on CPU {}", *cpu) : std::string("not kept on one CPU"));

    Counts counts;
    const std::vector<std::function<void()>> pipelines = {
        [&] {
            combat::PullSummarizer summarizer;
            combat::CombatLine line;
            std::size_t pulls = 0;
            for (const std::string_view text : lines) {
                if (line.read_near(text, now_ms)) pulls += summarizer.feed_line(line).size();
            }
            pulls += summarizer.flush().size();
            if (pulls == 0) fmt::print("  (no pulls)\n");
        },
        [&] {
            roster::GroupAnalyzer analyzer;
            combat::CombatLine line;
            for (const std::string_view text : lines) {
                if (line.read_near(text, now_ms)) analyzer.on_line(line.fields(), line.at_ms());
            }
        },
        [&] {
            counts = {};
            roster::GroupAnalyzer analyzer;
            combat::PullSummarizer summarizer;
            combat::CombatLine line;
            for (const std::string_view text : lines) {
                if (!line.read_near(text, now_ms)) continue;
                analyzer.on_line(line.fields(), line.at_ms());
                handle(summarizer.feed_line(line), analyzer, counts);
            }
            handle(summarizer.flush(), analyzer, counts);
        },
        [&] {
            roster::GroupAnalyzer analyzer;
            combat::PullSummarizer summarizer;
            Counts ignored;
            for (const std::string_view text : lines) {
                analyzer.feed_line(text);
                handle(summarizer.feed_line(text), analyzer, ignored);
            }
        },
    };
    const std::vector<RunTimes> times = bench::time_in_turns(options.runs, pipelines);
    report("read + summarizer", times[0], bytes, lines.size());
    report("read + group analyzer", times[1], bytes, lines.size());
    report("read once + summarizer + analyzer", times[2], bytes, lines.size());
    fmt::print("  {} pulls, {} group reports, {:.0f} bytes and {:.1f} members a report\n", counts.pulls,
               counts.reports,
               static_cast<double>(counts.report_bytes) / static_cast<double>(std::max<std::size_t>(counts.reports, 1)),
               static_cast<double>(counts.members) / static_cast<double>(std::max<std::size_t>(counts.reports, 1)));
    report("raw text to each (two parses)", times[3], bytes, lines.size());
    return 0;
}
