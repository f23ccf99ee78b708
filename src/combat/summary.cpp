/*
 * Turns a closed pull's record into its summary: result, ranked damage and healing rows, deaths,
 * interrupts and the player's coaching block. build_pull_summary fixes the duration first, because
 * the per-second rows and the pull's end time derive from it, then passes the player's figures to
 * build_coach_block, which calls activity_stats for busy and idle time. No state is kept between
 * calls. Rates, percentages and offsets from the start are rounded to a tenth.
 */
#include "combat/summary.h"

#include "base/number.h"
#include "base/saturating.h"

#include <algorithm>
#include <bit>

namespace brimvale::combat {

namespace {

using base::saturating_add;

// elapsed_ms yields a float, so the division keeps the fraction: 12340 ms gives 12.34, rounded to
// 12.3.
double seconds_since(std::int64_t at_ms, std::int64_t started_at_ms) {
    return base::round_to_tenth(elapsed_ms(at_ms, started_at_ms) / 1000);
}

// Stable sort by total, largest first, in the total order of floats.
template <typename Row>
void sort_by_total(std::vector<Row>& rows) {
    // Stability leaves equal totals in the order they came in. Comparing integer keys keeps the
    // ordering valid even with a NaN, which comparing the floats would not.
    std::ranges::stable_sort(rows, [](const Row& a, const Row& b) {
        return total_order_key(a.total) > total_order_key(b.total);
    });
}

std::vector<AmountRow> amount_rows(const NameTotals& totals, double duration_sec,
                                   const UnitNames& unit_names) {
    std::vector<AmountRow> rows;
    rows.reserve(totals.size());
    for (const auto& [guid, total] : totals) {
        const double per_sec = duration_sec > 0 ? base::round_to_tenth(total / duration_sec) : 0.0;
        rows.push_back({display_name(unit_names, guid), total, per_sec});
    }
    sort_by_total(rows);
    return rows;
}

// Keeps the first `count` different texts in order of appearance: A, A, B with a count of 2 gives
// A, B.
std::vector<std::string> first_distinct(const std::vector<std::string>& texts, std::size_t count) {
    std::vector<std::string> kept;
    for (const std::string& text : texts) {
        if (kept.size() == count) break;
        if (std::ranges::find(kept, text) == kept.end()) kept.push_back(text);
    }
    return kept;
}

}  // namespace

std::int64_t total_order_key(double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    // Negative floats order backwards as integers: flip their magnitude bits.
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

std::string display_name(const UnitNames& unit_names, std::string_view guid) {
    if (const std::string* name = unit_names.find(guid)) return *name;
    return std::string(guid);
}

TimedSpell timed_spell(std::string_view spell, std::optional<std::string_view> kind, std::int64_t at_ms,
                       std::int64_t started_at_ms) {
    TimedSpell timed{std::string(spell), std::nullopt, seconds_since(at_ms, started_at_ms)};
    if (kind) timed.kind = std::string(*kind);
    return timed;
}

std::vector<Interval> merge_intervals(const std::vector<Interval>& intervals, std::int64_t window_start,
                                      std::int64_t window_end) {
    std::vector<Interval> cut;
    cut.reserve(intervals.size());
    for (const auto& [start, end] : intervals) {
        const std::int64_t new_start = std::max(start, window_start);
        // The stretch counts from the original start, before the cut: a cast from 1000 to 1200
        // becomes 1000 to 2500, and a short one begun 1000 ms before the window keeps only its
        // last 500 ms.
        const std::int64_t new_end = std::min(std::max(saturating_add(start, 1500), end), window_end);
        if (new_start < new_end) cut.emplace_back(new_start, new_end);
    }
    std::ranges::stable_sort(cut);
    std::vector<Interval> merged;
    for (const Interval& interval : cut) {
        // After the sort by start, only the last merged interval can meet the next one. Taking the
        // larger end matters when the next lies wholly inside it: 0 to 5000 followed by 1000 to
        // 2500 must still end at 5000.
        if (!merged.empty() && interval.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, interval.second);
        } else {
            merged.push_back(interval);
        }
    }
    return merged;
}

std::vector<Interval> swing_windows(const std::vector<Interval>& casts, const std::vector<std::int64_t>& swings) {
    std::vector<Interval> windows = casts;
    windows.reserve(casts.size() + swings.size());
    for (const std::int64_t swing : swings) windows.emplace_back(swing, saturating_add(swing, 3000));
    return windows;
}

// Casts alone decide active time and gaps; casts and swings together decide attacking time, so a
// swing raises attacking_pct without closing a gap. Merged intervals don't overlap, so summing
// their lengths counts no moment twice.
std::optional<ActivityStats> activity_stats(const std::vector<Interval>& casts,
                                            const std::vector<std::int64_t>& swings, std::int64_t window_start,
                                            std::int64_t window_end) {
    const double window = elapsed_ms(window_end, window_start);
    if (window < 1) return std::nullopt;
    const std::vector<Interval> active = merge_intervals(casts, window_start, window_end);
    const std::vector<Interval> attacking = merge_intervals(swing_windows(casts, swings), window_start, window_end);

    double active_ms = 0;
    for (const auto& [start, end] : active) active_ms += elapsed_ms(end, start);
    double attacking_ms = 0;
    for (const auto& [start, end] : attacking) attacking_ms += elapsed_ms(end, start);

    // The cursor only moves forward, as the merged intervals are sorted and disjoint. In a window
    // of 0 to 10000 with activity at 1000 to 2500 and 4000 to 5500, the gaps are 1000, 1500 and
    // 4500: two small, one long.
    std::vector<double> gaps;
    std::int64_t cursor = window_start;
    for (const auto& [start, end] : active) {
        if (cursor < start) gaps.push_back(elapsed_ms(start, cursor));
        cursor = end;
    }
    if (cursor < window_end) gaps.push_back(elapsed_ms(window_end, cursor));

    ActivityStats stats;
    double largest_gap = 0;
    for (const double gap : gaps) {
        // Gaps of 100 ms or less count in neither group but still compete for the largest gap.
        if (gap >= 101 && gap <= 2249) ++stats.small_gaps;
        if (gap >= 2250) ++stats.long_gaps;
        largest_gap = std::max(largest_gap, gap);
    }
    stats.largest_gap_sec = base::round_to_tenth(largest_gap / 1000);
    stats.casts = casts.size();
    stats.swings = static_cast<std::uint64_t>(std::ranges::count_if(
        swings, [&](std::int64_t t) { return window_start <= t && t <= window_end; }));
    const double minutes = window / 60000;
    stats.active_pct = base::round_to_tenth(active_ms * 100 / window);
    stats.attacking_pct = base::round_to_tenth(attacking_ms * 100 / window);
    stats.cpm = base::round_to_tenth(static_cast<double>(stats.casts) / minutes);
    stats.small_gaps_per_min = base::round_to_tenth(static_cast<double>(stats.small_gaps) / minutes);
    return stats;
}

std::optional<CoachBlock> build_coach_block(const MyStats& me, const PullStats& stats, std::int64_t start_ms,
                                            std::int64_t end_ms, const UnitNames& unit_names) {
    if (!me.my_guid) return std::nullopt;
    const std::string& guid = *me.my_guid;
    CoachBlock block;
    block.player = display_name(unit_names, guid);
    block.player_seen = me.player_seen;
    const double seconds = std::max(elapsed_ms(end_ms, start_ms) / 1000, 0.001);
    block.dps = base::round_to_tenth(total_of(stats.damage_done, guid) / seconds);
    block.hps = base::round_to_tenth(total_of(stats.healing_done, guid) / seconds);
    // Activity is measured only up to the player's death, so time spent dead isn't counted as
    // idle; dps and hps above still divide by the whole pull.
    const std::int64_t window_end = me.died_at && *me.died_at <= end_ms ? *me.died_at : end_ms;
    block.activity = activity_stats(me.casts, me.swings, start_ms, window_end);
    block.opener = me.opener;

    for (const auto& [spell, total] : me.damage_taken) {
        block.damage_taken.push_back({spell, total, total_of(me.damage_taken_hits, spell)});
    }
    sort_by_total(block.damage_taken);
    // The cut has to follow the sort, or the rows kept would be the first five rather than the
    // largest.
    if (block.damage_taken.size() > 5) block.damage_taken.resize(5);

    // The list holds up to three different spells while the count includes repeats: A, A, B, C, D
    // gives A, B, C and 5.
    block.interrupted = first_distinct(me.interrupted_spells, 3);
    block.interrupts = me.interrupted_spells.size();
    if (me.min_hp_pct) block.min_hp_pct = base::round_to_tenth(*me.min_hp_pct);
    block.died = me.died_at.has_value();
    for (std::size_t i = 0; i < me.defensives.size() && i < 5; ++i) {
        block.defensives.push_back(timed_spell(me.defensives[i].first, std::nullopt, me.defensives[i].second, start_ms));
    }
    for (std::size_t i = 0; i < me.consumables.size() && i < 5; ++i) {
        const auto& use = me.consumables[i];
        block.consumables.push_back(timed_spell(use.spell, use.kind, use.at_ms, start_ms));
    }
    for (std::size_t i = 0; i < me.group_guids.size() && i < 10; ++i) {
        block.group.push_back(display_name(unit_names, me.group_guids[i]));
    }
    return block;
}

PullSummary build_pull_summary(const PullRecord& pull, const UnitNames& unit_names) {
    const PullStats& stats = pull.stats;
    PullSummary summary;
    summary.duration_sec = pull.duration_ms ? *pull.duration_ms / 1000 : 0.0;
    const bool boss = pull.kind == "boss";
    if (pull.killed) {
        summary.result = "kill";
        if (boss) summary.boss_hp_pct = 0.0;
    } else {
        // Without a kill, a boss pull is a wipe whether or not the player died; another pull is a
        // wipe only if the player died.
        summary.result = boss || stats.me.died_at ? "wipe" : "end";
        if (boss && stats.boss_health && stats.boss_health->second > 0) {
            summary.boss_hp_pct = base::round_to_tenth(stats.boss_health->first * 100 / stats.boss_health->second);
        }
    }

    for (const auto& [guid, total] : stats.avoidable_damage) {
        summary.avoidable.push_back({display_name(unit_names, guid), total, total_of(stats.avoidable_hits, guid)});
    }
    sort_by_total(summary.avoidable);
    summary.dps = amount_rows(stats.damage_done, summary.duration_sec, unit_names);
    summary.hps = amount_rows(stats.healing_done, summary.duration_sec, unit_names);
    for (const PullDeath& death : stats.deaths) {
        DeathRow row{death.name, seconds_since(death.at_ms, pull.started_at_ms), std::nullopt};
        if (const auto& hit = death.killing_blow) {
            row.killing_blow = KillingBlow{hit->spell_name, hit->spell_id, hit->source_name, hit->amount, hit->overkill};
        }
        summary.deaths.push_back(std::move(row));
    }
    for (const auto& [guid, count] : stats.interrupt_counts) {
        summary.interrupts.push_back({display_name(unit_names, guid), count});
    }
    for (const TrackedCast& cast : stats.tracked_casts) {
        if (!cast.interrupted) summary.missed_interrupts.push_back({cast.spell_name, seconds_since(cast.at_ms, pull.started_at_ms)});
    }
    summary.encounter = pull.label;
    summary.targets = pull.targets;
    summary.pull_kind = pull.kind;
    summary.encounter_id = pull.encounter_id;
    summary.difficulty = pull.difficulty;
    summary.group_size = pull.group_size;
    summary.started_at_ms = pull.started_at_ms;
    summary.pull_number = 0;

    // The end is rebuilt from start and duration. A pull without a duration ends where it starts,
    // so its coaching block has no activity.
    const std::int64_t end_ms = saturating_add(pull.started_at_ms, base::saturate_to_int64(summary.duration_sec * 1000));
    summary.coach = build_coach_block(stats.me, stats, pull.started_at_ms, end_ms, unit_names);
    return summary;
}

}  // namespace brimvale::combat
