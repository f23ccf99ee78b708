// Throughput of the combat-log side: line parsing, log following and the pull summarizer, over
// a generated log or a given one, beside a count of its commas and line feeds in 1 MiB blocks
// read from the file (field_count.h), the least a reader of the log must do: written branch-free,
// which the compiler vectorises and which the parses are set beside, and written with branches,
// which it cannot vectorise.
// Every piece of work runs in turns with the others, timed in process CPU time on one CPU, with
// its page faults, its allocations and the instructions it executes (callgrind, on the first
// --count-mib MiB of the log, none with 0) beside. With --list, one line per kept pull instead,
// to check a real log's pulls by eye; --reports adds after each the body the engine would upload for it
// (group report included), compact on one line. With --generate, the generated log on standard
// output.
//
// Year-less dates are read near --now, as the engine reads them near its wall clock (else the
// present for a given log); --list dates each line after the first near the line before, as the
// engine does.
//
//   bench_combat [--size MIB] [--runs N] [--now UNIX_MS] [--count-mib MIB] [--list [--reports] | --generate] [LOG]

#include "allocations.h"
#include "combat/dater.h"
#include "combat/line.h"
#include "combat/summarizer.h"
#include "combat/tail.h"
#include "common/input.h"
#include "common/instructions.h"
#include "common/timing.h"
#include "companion/encounter.h"
#include "field_count.h"
#include "generate.h"
#include "roster/analyzer.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimvale::combat;
using brimvale::bench::RunTimes;

struct Options : brimvale::bench::CommonOptions {
    bool list = false;
    bool reports = false;
    bool generate = false;
    std::size_t count_mib = 16;
    std::string count;  // internal: one piece of work over the file, for callgrind
};

[[noreturn]] void usage() {
    fmt::print(stderr, "usage: bench_combat [--size MIB] [--runs N] [--now UNIX_MS] [--count-mib MIB] "
                       "[--list [--reports] | --generate] [LOG]\n");
    std::exit(2);
}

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
        } else if (arg == "--generate") {
            options.generate = true;
        } else if (arg == "--count-mib" && i + 1 < argc) {
            options.count_mib = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--count" && i + 1 < argc) {
            options.count = argv[++i];
        } else {
            usage();
        }
    }
    return options;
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
    CombatLine line;
    for (const std::string_view text : lines) {
        if (!dater.read(text, now_ms, line)) continue;
        analyzer.on_line(line.fields(), line.at_ms());
        for (const PullSummary& pull : summarizer.feed_line(line)) print(pull);
    }
    for (const PullSummary& pull : summarizer.flush()) print(pull);
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// What one piece of work did, to print beside its time and to check that all agree.
struct Outcome {
    std::size_t lines = 0;
    std::size_t fields = 0;
    std::size_t allocations = 0;
};

// Follows the file from its start to its end, handing each line to `on_line`.
template <typename OnLine>
void tail_file(const std::filesystem::path& file, std::size_t size, const OnLine& on_line) {
    auto tailer = LogTailer::from_start(file);
    for (;;) {
        const auto polled = tailer.poll();
        if (!polled || (polled->empty() && tailer.offset() == size)) break;
        for (const std::string_view line : *polled) on_line(line);
    }
}

// The pieces of work, each over the same log: in the file, or its lines in memory.
struct Input {
    std::filesystem::path file;
    std::size_t file_size = 0;
    std::vector<std::string_view> lines;
    std::int64_t now_ms = 0;
};

struct Work {
    std::string_view name;
    // What the throughput is measured over: the whole file, or the lines with a line feed each.
    bool whole_file;
    // Set beside the branch-free count's speed.
    bool compared;
    // What Outcome::fields counts.
    std::string_view counted;
    std::function<Outcome(const Input&)> run;
};

Outcome outcome_of(brimvale::combat::bench::FieldCount counted) { return {counted.lines, counted.fields, 0}; }

Outcome read_lines(const Input& input) {
    Outcome outcome;
    CombatLine line;
    for (const std::string_view text : input.lines) {
        if (!line.read_near(text, input.now_ms)) continue;
        ++outcome.lines;
        outcome.fields += line.size();
    }
    return outcome;
}

Outcome tail_and_read(const Input& input) {
    Outcome outcome;
    CombatLine line;
    tail_file(input.file, input.file_size, [&](std::string_view text) {
        if (!line.read_near(text, input.now_ms)) return;
        ++outcome.lines;
        outcome.fields += line.size();
    });
    return outcome;
}

Outcome parse_lines(const Input& input) {
    Outcome outcome;
    for (const std::string_view text : input.lines) {
        const auto line = parse_combat_line_near(text, input.now_ms);
        if (!line) continue;
        ++outcome.lines;
        outcome.fields += line->size();
    }
    return outcome;
}

Outcome tail_only(const Input& input) {
    Outcome outcome;
    tail_file(input.file, input.file_size, [&](std::string_view text) {
        ++outcome.lines;
        outcome.fields += text.size();
    });
    return outcome;
}

Outcome summarize(const Input& input) {
    Outcome outcome;
    PullSummarizer summarizer;
    CombatLine line;
    for (const std::string_view text : input.lines) {
        if (!line.read_near(text, input.now_ms)) continue;
        ++outcome.lines;
        outcome.fields += summarizer.feed_line(line).size();
    }
    outcome.fields += summarizer.flush().size();
    return outcome;
}

// The branch-free count first: the others' speeds are set beside its.
const std::vector<Work>& works() {
    using namespace brimvale::combat::bench;
    static const std::vector<Work> all = {
        {"comma/LF count, branch-free", true, false, "fields",
         [](const Input& input) { return outcome_of(count_fields_branch_free(input.file)); }},
        {"comma/LF count, branchy", true, true, "fields",
         [](const Input& input) { return outcome_of(count_fields_branchy(input.file)); }},
        {"LogTailer + read_near", true, true, "fields", tail_and_read},
        {"CombatLine::read_near", false, true, "fields", read_lines},
        {"parse_combat_line_near", false, true, "fields", parse_lines},
        {"LogTailer::poll", true, false, "bytes", tail_only},
        {"read_near + PullSummarizer", false, false, "kept pulls", summarize},
    };
    return all;
}

Input input_of(std::filesystem::path file, std::string_view text, std::int64_t now_ms) {
    return {std::move(file), text.size(), brimvale::bench::split_lines(text), now_ms};
}

// The child's side of an instruction count: one run of the named work over the file.
int count_once(const Options& options) {
    const std::string text = brimvale::bench::read_whole(options.path);
    const Input input = input_of(options.path, text, brimvale::bench::reference_now_ms(options));
    for (const Work& work : works()) {
        if (work.name != options.count) continue;
        brimvale::bench::collect_instructions([&] { (void)work.run(input); });
        return 0;
    }
    return 1;
}

// The instructions of each work over the first `bytes` of the log, cut at a line end.
std::vector<std::optional<std::uint64_t>> count_all(std::string_view log, std::size_t bytes, std::int64_t now_ms,
                                                    std::size_t& counted) {
    std::string_view prefix = log.substr(0, std::min(bytes, log.size()));
    prefix = prefix.substr(0, prefix.rfind('\n') + 1);
    counted = prefix.size();
    const std::filesystem::path file = fmt::format("/dev/shm/bench-combat-count-{}.txt", ::getpid());
    std::ofstream(file, std::ios::binary).write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    std::vector<std::optional<std::uint64_t>> counts;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    for (const Work& work : works()) {
        // Under valgrind /proc/self/exe would name valgrind.
        counts.push_back(brimvale::bench::count_instructions({self.string(), "--count", std::string(work.name), "--now",
                                                              std::to_string(now_ms), file.string()}));
    }
    std::filesystem::remove(file);
    return counts;
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    if (!options.count.empty()) return count_once(options);
    const std::string log = options.path.empty() ? brimvale::combat::bench::generate_log(options.size_mib << 20)
                                                 : brimvale::bench::read_whole(options.path);
    if (options.generate) {
        std::fwrite(log.data(), 1, log.size(), stdout);
        return 0;
    }
    const std::int64_t now_ms = brimvale::bench::reference_now_ms(options);
    if (options.list) {
        list_pulls(brimvale::bench::split_lines(log), now_ms, options.reports);
        return 0;
    }

    // The file stays in /dev/shm, in memory like the page cache.
    const std::filesystem::path file = fmt::format("/dev/shm/bench-combat-{}.txt", ::getpid());
    std::ofstream(file, std::ios::binary).write(log.data(), static_cast<std::streamsize>(log.size()));
    const Input input = input_of(file, log, now_ms);
    const std::size_t line_bytes = brimvale::bench::line_bytes(input.lines);
    brimvale::bench::print_log_summary(options.path.empty() ? "generated" : options.path, log.size(), input.lines);
    const auto cpu = brimvale::bench::stay_on_one_cpu();
    fmt::print("times are process CPU time, {} runs of each in turns, {}\n", options.runs,
               cpu ? fmt::format("on CPU {}", *cpu) : std::string("not kept on one CPU"));

    const std::vector<Work>& all = works();
    std::vector<Outcome> outcomes(all.size());
    std::vector<std::function<void()>> runs;
    std::size_t retained = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        runs.emplace_back([&, i] {
            const std::size_t heap_before = heap_in_use();
            const std::size_t before = brimvale::combat::bench::allocations();
            outcomes[i] = all[i].run(input);
            outcomes[i].allocations = brimvale::combat::bench::allocations() - before;
            if (all[i].name == "read_near + PullSummarizer") retained = heap_in_use() - heap_before;
        });
    }
    const std::vector<RunTimes> times = brimvale::bench::time_in_turns(options.runs, runs);
    std::filesystem::remove(file);

    std::size_t counted = 0;
    const auto instructions = options.count_mib == 0 ? std::vector<std::optional<std::uint64_t>>(all.size())
                                                     : count_all(log, options.count_mib << 20, now_ms, counted);
    const double anchor_seconds = times[0].median;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::size_t bytes = all[i].whole_file ? log.size() : line_bytes;
        // The count reads the whole file; a work over the lines in memory is set beside the
        // count's time for as many bytes.
        const double anchor_for_bytes = anchor_seconds * static_cast<double>(bytes) / static_cast<double>(log.size());
        fmt::print("{:<27} {:8.1f} MB/s  median {:.3f} s, first {:.3f} s, {} page faults; {}", all[i].name,
                   mb(bytes) / times[i].median, times[i].median, times[i].first, times[i].faults,
                   brimvale::bench::instructions_text(instructions[i], counted));
        if (all[i].compared) fmt::print("; {:.2f} x the branch-free count's speed", anchor_for_bytes / times[i].median);
        fmt::print("\n  {} lines, {} {}, {} allocations ({:.3f} a line)\n", outcomes[i].lines, outcomes[i].fields,
                   all[i].counted, outcomes[i].allocations,
                   static_cast<double>(outcomes[i].allocations) /
                       static_cast<double>(std::max<std::size_t>(outcomes[i].lines, 1)));
    }
    fmt::print("  {:.1f} KiB held by the summarizer at the end; instructions counted on the first {:.1f} MB\n",
               static_cast<double>(retained) / 1024, mb(counted));
    return 0;
}
