/*
 * Times pieces of work, one alone or several in rotation, and reduces the samples of each to the
 * first and the median. Both ways of timing collect seconds in the order of the runs and hand them
 * to the same summary, which relies on that order. Pinning the process to a CPU is a separate step
 * that the caller takes beforehand.
 */
#include "common/timing.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <ctime>

#include <sys/resource.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace brimvale::bench {

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<int> stay_on_one_cpu() {
#if defined(__linux__)
    const int cpu = sched_getcpu();
    if (cpu < 0) return std::nullopt;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // Process id 0 means the calling thread; threads already running keep their own masks, so this
    // belongs before they start.
    if (sched_setaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    return cpu;
#else
    return std::nullopt;
#endif
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::vector<RunTimes> time_in_turns(int runs, std::span<const std::function<void()>> works) {
    std::vector<std::vector<double>> times(works.size());
    std::vector<std::vector<long>> faults(works.size());
    // Zero or negative `runs` still gives one round, as the summary needs a sample.
    for (int run = 0; run < std::max(runs, 1); ++run) {
        for (std::size_t turn = 0; turn < works.size(); ++turn) {
            // With three works, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0,
            // 1.
            const std::size_t who = (static_cast<std::size_t>(run) + turn) % works.size();
            // The fault counter is read outside the timed stretch, so its cost is not in the
            // seconds.
            const long faults_before = minor_faults();
            const double start = process_cpu_seconds();
            works[who]();
            times[who].push_back(process_cpu_seconds() - start);
            faults[who].push_back(minor_faults() - faults_before);
        }
    }
    std::vector<RunTimes> results;
    for (std::size_t who = 0; who < works.size(); ++who) {
        RunTimes result = summarize_times(std::move(times[who]));
        // Faults are sorted apart from the times, so the two medians may come from different runs.
        std::ranges::sort(faults[who]);
        result.faults = faults[who][faults[who].size() / 2];
        results.push_back(result);
    }
    return results;
}

RunTimes summarize_times(std::vector<double> times) {
    assert(!times.empty() && "at least one run");
    // `first` must be taken before the sort, which loses the order of the runs.
    RunTimes result{.first = times.front(), .median = 0, .runs = static_cast<int>(times.size())};
    std::ranges::sort(times);
    // An even count takes the upper middle value: 0.9, 0.5, 0.7, 0.6 gives 0.7.
    result.median = times[times.size() / 2];
    return result;
}

RunTimes time_runs(int runs, const std::function<void()>& work, TimeSource source) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        // CPU time leaves out sleeps and waits but adds up all threads; the steady clock counts
        // whatever passes.
        if (source == TimeSource::ProcessCpu) {
            const double start = process_cpu_seconds();
            work();
            times.push_back(process_cpu_seconds() - start);
        } else {
            const auto start = Clock::now();
            work();
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return summarize_times(std::move(times));
}

}  // namespace brimvale::bench
