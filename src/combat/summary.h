#pragma once

#include "combat/pull.h"
#include "combat/unit_names.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale::combat {

struct AmountRow {
    std::string name;
    double total = 0;
    double per_sec = 0;
    friend bool operator==(const AmountRow&, const AmountRow&) = default;
};

struct KillingBlow {
    std::string spell;
    std::string spell_id;
    std::string source;
    double amount = 0;
    double overkill = 0;
    friend bool operator==(const KillingBlow&, const KillingBlow&) = default;
};

struct DeathRow {
    std::string name;
    double at_sec = 0;
    std::optional<KillingBlow> killing_blow;
    friend bool operator==(const DeathRow&, const DeathRow&) = default;
};

struct AvoidableRow {
    std::string name;
    double total = 0;
    double hits = 0;
    friend bool operator==(const AvoidableRow&, const AvoidableRow&) = default;
};

struct InterruptRow {
    std::string name;
    double count = 0;
    friend bool operator==(const InterruptRow&, const InterruptRow&) = default;
};

struct MissedKickRow {
    std::string spell;
    double at_sec = 0;
    friend bool operator==(const MissedKickRow&, const MissedKickRow&) = default;
};

struct TimedSpell {
    std::string spell;
    std::optional<std::string> kind;
    double at_sec = 0;
    friend bool operator==(const TimedSpell&, const TimedSpell&) = default;
};

struct DamageTakenRow {
    std::string spell;
    double total = 0;
    double hits = 0;
    friend bool operator==(const DamageTakenRow&, const DamageTakenRow&) = default;
};

/// How busy the player kept during the pull.
struct ActivityStats {
    double active_pct = 0;
    std::uint64_t casts = 0;
    double cpm = 0;
    std::uint64_t small_gaps = 0;
    double small_gaps_per_min = 0;
    std::uint64_t long_gaps = 0;
    double largest_gap_sec = 0;
    std::uint64_t swings = 0;
    double attacking_pct = 0;
    friend bool operator==(const ActivityStats&, const ActivityStats&) = default;
};

/// The player's coaching block.
struct CoachBlock {
    std::string player;
    bool player_seen = false;
    double dps = 0;
    double hps = 0;
    std::optional<ActivityStats> activity;
    std::optional<std::string> opener;
    std::vector<DamageTakenRow> damage_taken;
    std::optional<double> min_hp_pct;
    bool died = false;
    std::uint64_t interrupts = 0;
    std::vector<std::string> interrupted;
    std::vector<TimedSpell> defensives;
    std::vector<TimedSpell> consumables;
    std::vector<std::string> group;
    friend bool operator==(const CoachBlock&, const CoachBlock&) = default;
};

/// The summary of one kept pull, with names in place of GUIDs.
struct PullSummary {
    std::optional<double> boss_hp_pct;
    std::optional<CoachBlock> coach;
    std::string encounter;
    std::vector<AmountRow> dps;
    std::vector<AmountRow> hps;
    std::vector<DeathRow> deaths;
    std::vector<AvoidableRow> avoidable;
    std::vector<InterruptRow> interrupts;
    std::vector<MissedKickRow> missed_interrupts;
    std::vector<std::string> targets;
    /// "kill", "wipe" or "end".
    std::string result;
    std::string pull_kind;
    std::int64_t encounter_id = 0;
    std::int64_t difficulty = 0;
    std::int64_t group_size = 0;
    std::int64_t started_at_ms = 0;
    double duration_sec = 0;
    /// Set by the summarizer after the summary is built.
    std::uint32_t pull_number = 0;
    friend bool operator==(const PullSummary&, const PullSummary&) = default;
};

using Interval = std::pair<std::int64_t, std::int64_t>;

/// Summarizes a closed pull; `unit_names` maps GUIDs to the last names seen.
[[nodiscard]] PullSummary build_pull_summary(const PullRecord& pull, const UnitNames& unit_names);

/// The player's coaching block over [start_ms, end_ms]; absent when the player's GUID was never known.
[[nodiscard]] std::optional<CoachBlock> build_coach_block(const MyStats& me, const PullStats& stats,
                                                          std::int64_t start_ms, std::int64_t end_ms,
                                                          const UnitNames& unit_names);

/// Activity over the window from casts and swings; absent for a window below 1 ms.
[[nodiscard]] std::optional<ActivityStats> activity_stats(const std::vector<Interval>& casts,
                                                          const std::vector<std::int64_t>& swings,
                                                          std::int64_t window_start, std::int64_t window_end);

/// Stretches each interval to at least 1500 ms, cuts it to the window and merges overlapping
/// or touching ones, in order of start.
[[nodiscard]] std::vector<Interval> merge_intervals(const std::vector<Interval>& intervals, std::int64_t window_start,
                                                    std::int64_t window_end);

/// The casts followed by one 3000 ms interval per swing.
[[nodiscard]] std::vector<Interval> swing_windows(const std::vector<Interval>& casts,
                                                  const std::vector<std::int64_t>& swings);

/// The name stored for `guid` (possibly empty), else the GUID itself.
[[nodiscard]] std::string display_name(const UnitNames& unit_names, std::string_view guid);

/// A spell use at `at_ms`, timed in seconds from the pull's start, rounded to 0.1.
[[nodiscard]] TimedSpell timed_spell(std::string_view spell, std::optional<std::string_view> kind, std::int64_t at_ms,
                                     std::int64_t started_at_ms);

/// Orders floats as IEEE 754 totalOrder does (-NaN < -inf < ... < -0 < +0 < ... < inf < NaN).
[[nodiscard]] std::int64_t total_order_key(double x);

/// (a - b) in milliseconds as a float, without overflow.
[[nodiscard]] inline double elapsed_ms(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return static_cast<double>(a) - static_cast<double>(b);
    return static_cast<double>(difference);
}

}  // namespace brimvale::combat
