// Throughput of reading a whole saved-variables text into validated snapshots, and the time of
// one fingerprint of a large snapshot, on generated inputs held in memory.
//
//   bench_snapshot [--size MIB] [--runs N]

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

void bench_saved_variables(std::size_t size_mib, int runs) {
    const std::string text = snapshot::bench::generate_saved_variables(size_mib << 20);
    std::size_t characters = 0;
    std::size_t warnings = 0;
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
