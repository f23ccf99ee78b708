#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace brimvale::bench {

/// The times of several runs of one piece of work: the first run (cold: first touch of the
/// input, an empty allocator, untrained caches) and the median of all of them.
struct RunTimes {
    double first = 0;
    double median = 0;
    int runs = 0;
    /// The median of the minor page faults of a run, where they were counted.
    long faults = 0;
};

/// What a run is timed by. Process CPU time is what a fresh interpreter can report about
/// itself too (os.clock), so ratios against one use it on both sides.
enum class TimeSource { Wall, ProcessCpu };

/// Seconds of `runs` calls of `work`, at least one.
[[nodiscard]] RunTimes time_runs(int runs, const std::function<void()>& work, TimeSource source = TimeSource::Wall);

/// The times of each of `works` in process CPU time, in their order: `runs` rounds in which
/// each runs once, each round starting one further along, so that a change of speed of the
/// machine, or memory that one has just freed, falls on all of them alike. Minor page faults
/// are counted beside.
[[nodiscard]] std::vector<RunTimes> time_in_turns(int runs, std::span<const std::function<void()>> works);

/// Minor page faults of this process so far (getrusage); first touches of memory.
[[nodiscard]] long minor_faults();

/// First and median of times in the order they were taken; `times` must not be empty.
[[nodiscard]] RunTimes summarize_times(std::vector<double> times);

/// Process CPU time (user and system) in seconds.
[[nodiscard]] double process_cpu_seconds();

/// Keeps this process, and the processes it starts, on the CPU it runs on now: on a virtual
/// machine a process moved between CPUs runs at changing speeds, which no ratio hides. Gives
/// the CPU, or none where it could not be done.
std::optional<int> stay_on_one_cpu();

}  // namespace brimvale::bench
