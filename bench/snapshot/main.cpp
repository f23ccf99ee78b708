// Throughput of reading a whole saved-variables text into validated snapshots, a repeated read
// piece by piece through a kept reader against one through a fresh reader, and the time of one
// fingerprint of a large snapshot, on generated inputs held in memory.
//
//   bench_snapshot [--size MIB] [--runs N]

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/timing.h"
#include "generate.h"
#include "json/write.h"
#include "luatable/parse.h"
#include "snapshot/fingerprint.h"
#include "snapshot/reading.h"
#include "snapshot/saved_variables.h"
#include "snapshot/writing.h"

namespace {

using namespace brimvale;
using bench::time_runs;

/// Reads `text` piece by piece as the state sync reads a file, through `lua`.
void read_in_pieces(std::string_view text, luatable::LuaReader& lua) {
    std::size_t at = 0;
    auto parsed = snapshot::parse_saved_variables(
        [&](std::span<char> buffer) {
            const std::size_t n = std::min(buffer.size(), text.size() - at);
            std::copy_n(text.data() + at, n, buffer.data());
            at += n;
            return n;
        },
        lua);
    if (!parsed) {
        fmt::print(stderr, "parse failed: {}\n", parsed.error().fmt());
        std::exit(1);
    }
}

/// CPU seconds and minor faults of the second of two reads of `text` in a child process, the
/// second through the first's reader or through a fresh one: each child starts from the same
/// allocator, as a program does between syncs a minute apart.
enum class SecondReader { Fresh, Kept };

bench::RunTimes second_read_in_child(const std::string& text, SecondReader which) {
    int ends[2];
    if (::pipe(ends) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        luatable::LuaReader first;
        read_in_pieces(text, first);
        luatable::LuaReader fresh;
        luatable::LuaReader& second = which == SecondReader::Kept ? first : fresh;
        const long faults = bench::minor_faults();
        const double start = bench::process_cpu_seconds();
        read_in_pieces(text, second);
        const double figures[2] = {bench::process_cpu_seconds() - start,
                                   static_cast<double>(bench::minor_faults() - faults)};
        if (::write(ends[1], figures, sizeof figures) != sizeof figures) ::_exit(1);
        ::_exit(0);
    }
    ::close(ends[1]);
    double figures[2] = {};
    const bool got = ::read(ends[0], figures, sizeof figures) == sizeof figures;
    ::close(ends[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !got) std::exit(1);
    return {.first = figures[0], .median = figures[0], .runs = 1, .faults = static_cast<long>(figures[1])};
}

/// The state sync reads the same files again each minute: the second read through the reader
/// of the first against one through a fresh reader, in turns, in process CPU time (fresh, kept).
std::pair<bench::RunTimes, bench::RunTimes> repeated_read(const std::string& text, int runs) {
    std::vector<double> times[2];
    std::vector<long> faults[2];
    for (int run = 0; run < std::max(runs, 1); ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const int who = (run + turn) % 2;
            const bench::RunTimes one = second_read_in_child(text, who == 1 ? SecondReader::Kept : SecondReader::Fresh);
            times[who].push_back(one.median);
            faults[who].push_back(one.faults);
        }
    }
    bench::RunTimes result[2];
    for (int who = 0; who < 2; ++who) {
        result[who] = bench::summarize_times(times[who]);
        std::ranges::sort(faults[who]);
        result[who].faults = faults[who][faults[who].size() / 2];
    }
    return {result[0], result[1]};
}

void bench_saved_variables(std::size_t size_mib, int runs) {
    const std::string text = snapshot::bench::generate_saved_variables(size_mib << 20);
    std::size_t characters = 0;
    std::size_t warnings = 0;
    // First, while this process's allocator holds nothing of earlier reads for a child to reuse.
    const auto [fresh, kept] = repeated_read(text, runs);
    const bench::RunTimes times = time_runs(runs, [&] {
        auto parsed = snapshot::parse_saved_variables(text);
        if (!parsed) {
            fmt::print(stderr, "parse failed: {}\n", parsed.error().fmt());
            std::exit(1);
        }
        characters = parsed->snapshots.size();
        warnings = parsed->warnings.size();
        if (warnings > 0) fmt::print(stderr, "first warning: {}\n", parsed->warnings.front());
    });
    const bench::RunTimes lua = time_runs(runs, [&] { (void)luatable::parse(text); });
    const double mb = static_cast<double>(text.size()) / 1e6;
    fmt::print("parse_saved_variables: {:.1f} MB (generated), {} characters, {} warnings\n", mb, characters, warnings);
    fmt::print("  median of {} {:.0f} ms (first {:.0f} ms), {:.0f} MB/s (target >= 80 MB/s); of which Lua text to "
               "JSON {:.0f} ms (first {:.0f} ms)\n",
               times.runs, times.median * 1000, times.first * 1000, mb / times.median, lua.median * 1000,
               lua.first * 1000);
    fmt::print("  second read in pieces, median of {} in turns, each pair in a fresh process (process CPU): fresh "
               "reader {:.0f} ms, {} minor faults; kept reader {:.0f} ms, {} minor faults ({:.2f}x the time)\n",
               fresh.runs, fresh.median * 1000, fresh.faults, kept.median * 1000, kept.faults,
               kept.median / fresh.median);
}

void bench_fingerprint(int runs) {
    // Completed quests make up most of a large character; grow them to about 250 KB of JSON.
    std::size_t quests = 1000;
    snapshot::Snapshot s;
    for (;; quests += 1000) {
        auto read = snapshot::read_record_value<snapshot::Snapshot>(snapshot::bench::generate_character(7, quests));
        if (!read) {
            fmt::print(stderr, "generated character refused: {}\n", read.error());
            std::exit(1);
        }
        s = std::move(*read);
        if (snapshot::record_to_json(s).size() >= 250'000) break;
    }
    std::string fingerprint;
    const bench::RunTimes times =
        time_runs(std::max(runs, 21), [&] { fingerprint = snapshot::snapshot_fingerprint(s); });
    fmt::print("snapshot_fingerprint: {:.0f} KB snapshot (generated), median of {} {:.2f} ms (first {:.2f} ms; "
               "target < 5 ms)\n",
               static_cast<double>(snapshot::record_to_json(s).size()) / 1e3, times.runs, times.median * 1000,
               times.first * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size_mib = 30;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--size") {
            size_mib = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (arg == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else {
            fmt::print(stderr, "usage: bench_snapshot [--size MIB] [--runs N]\n");
            return 2;
        }
    }
    bench_saved_variables(size_mib, runs);
    bench_fingerprint(runs);
    return 0;
}
