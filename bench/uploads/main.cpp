// The cost of one sync-worker pass's "Last uploads" rows over a generated outbox of 50 copies
// (20 character states of about 250 KB, 25 pull reports, 5 raw-log records) kept under /dev/shm:
// the kept rows when nothing is new, one new copy, and every copy read afresh as a worker without
// the kept rows would. Prints the first (cold) pass beside the medians; the first pass with kept
// rows is the one that reads the copies the rows come from.
//
//   bench_uploads [--runs N (200)]

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "common/timing.h"
#include "desktop/uploads.h"

namespace {

namespace fs = std::filesystem;
using namespace brimvale;
using bench::time_runs;

constexpr std::size_t k_rows = 8;
constexpr std::int64_t k_first_ms = 1'765'000'000'000;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

/// A character state copy padded with bag items to about `bytes`.
std::string state_copy(int index, std::size_t bytes) {
    std::string items;
    for (int item = 0; items.size() < bytes; ++item) {
        if (!items.empty()) items += ',';
        items += fmt::format(R"({{"id":{},"name":"Item number {} of a long bag","count":{},"quality":3}})", 200000 + item,
                             item, item % 20);
    }
    return fmt::format(R"({{"capturedAt":{},"character":{{"name":"Aria{}","realm":"Stormrage","level":70}},)"
                       R"("zone":{{"zone":"Dornogal"}},"bags":[{}]}})",
                       k_first_ms / 1000 + index, index, items);
}

std::string pull_copy(int index) {
    return fmt::format(R"({{"pullId":"p{}","targets":["Boss One","Add {}"],"durationSec":{}.5,)"
                       R"("pullKind":"boss_kill","result":"kill","metrics":{{"dps":{}}}}})",
                       index, index, 60 + index, 100000 + index);
}

/// Fills `outbox` with 50 copies; returns the time stamp of the newest.
std::int64_t fill_outbox(const fs::path& outbox) {
    fs::remove_all(outbox);
    fs::create_directories(outbox);
    std::int64_t ms = k_first_ms;
    for (int i = 0; i < 50; ++i, ms += 1000) {
        if (i % 10 == 9) {
            write(outbox / fmt::format("{}-rawlog-p{}.json", ms, i), R"({"kind":"rawlog","lines":1200})");
        } else if (i % 2 == 0) {
            write(outbox / fmt::format("{}-state-retail_Stormrage_Aria{}.json", ms, i), state_copy(i, 250'000));
        } else {
            write(outbox / fmt::format("{}-encounter-p{}.json", ms, i), pull_copy(i));
        }
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            fmt::print(stderr, "usage: bench_uploads [--runs N]\n");
            return 2;
        }
    }
    const fs::path outbox = fs::path("/dev/shm") / fmt::format("bench-desktop-outbox-{}", ::getpid());
    std::int64_t next_ms = fill_outbox(outbox) + 1000;

    desktop::RecentUploads kept;
    std::size_t shown = 0;
    // A worker's pass some seconds after the last copy was written, when the folder's time is
    // old enough to trust; one within 2 s of a change lists the folder again.
    const auto later = [] { return std::chrono::system_clock::now() + std::chrono::seconds(5); };
    const auto nothing_new = time_runs(runs, [&] { shown = kept.list(outbox, k_rows, later()).size(); });
    // One new pull report before each pass: the only copy read.
    const auto one_new = time_runs(runs, [&] {
        write(outbox / fmt::format("{}-encounter-new.json", next_ms++), pull_copy(1));
        shown = kept.list(outbox, k_rows, later()).size();
    });
    fill_outbox(outbox);
    const auto afresh = time_runs(std::max(1, runs / 10), [&] { shown = desktop::recent_uploads(outbox, k_rows).size(); });
    fs::remove_all(outbox);

    fmt::print("outbox: 50 generated copies (20 states of ~250 KB, 25 pulls, 5 raw-log records) in /dev/shm, {} rows\n",
               shown);
    const auto line = [](std::string_view what, const bench::RunTimes& times) {
        fmt::print("{:<44} first {:8.3f} ms, median of {:3} {:8.3f} ms\n", what, times.first * 1e3, times.runs,
                   times.median * 1e3);
    };
    // The first pass with kept rows reads the copies that make the rows.
    line("pass with nothing new (goal: under 1 ms):", nothing_new);
    line("pass with one new pull report:", one_new);
    line("every copy read afresh, as without kept rows:", afresh);
    fmt::print("afresh / nothing new (medians): {:.0f}x\n", afresh.median / nothing_new.median);
    return 0;
}
