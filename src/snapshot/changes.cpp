/*
 * Turns two snapshots of a character into short text lines. Without a previous snapshot a single
 * line introduces the character; otherwise compare runs its checks one after another on a shared
 * list, so the order of its statements is the order of the lines. Id lists are sorted and stripped
 * of repeats first, because the counting walk relies on it. Some checks print the old and new
 * values, others only say that records are unequal.
 */
#include "snapshot/changes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace brimvale::snapshot {

namespace {

using Lines = std::vector<std::string>;

/// Sorted, each id once.
template <typename T>
std::vector<T> distinct(std::vector<T> ids) {
    std::ranges::sort(ids);
    // unique drops only equal neighbours, hence the sort before it, and returns the leftover tail
    // that erase cuts off: {7, 3, 7} becomes {3, 7, 7}, then {3, 7}.
    const auto repeats = std::ranges::unique(ids);
    ids.erase(repeats.begin(), repeats.end());
    return ids;
}

std::vector<std::uint32_t> quest_ids(const std::vector<Quest>& quests) {
    std::vector<std::uint32_t> ids;
    ids.reserve(quests.size());
    for (const Quest& q : quests) ids.push_back(q.id);
    return distinct(std::move(ids));
}

/// How many ids of the sorted `now` the sorted `before` lacks.
std::size_t count_added(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now) {
    // One pass over both lists, with old_it never moving back, so both must ascend and `now` must
    // hold no repeats. For before {1, 3} and now {1, 2, 3, 5} the result is 2, for the ids 2 and
    // 5. Ids found only in `before` are not counted.
    std::size_t added = 0;
    auto old_it = before.begin();
    for (const std::uint32_t id : now) {
        while (old_it != before.end() && *old_it < id) ++old_it;
        if (old_it == before.end() || *old_it != id) ++added;
    }
    return added;
}

// For display only. The view points into the snapshot's own string and must not outlive it.
std::string_view zone_name(const std::optional<Zone>& zone) { return zone ? std::string_view(zone->zone) : "?"; }

// For comparison: unlike zone_name, it keeps a missing zone distinct from a zone whose name is
// "?".
std::optional<std::string_view> zone_text(const std::optional<Zone>& zone) {
    if (!zone) return std::nullopt;
    return zone->zone;
}

void add_quest_log_lines(Lines& lines, const Snapshot& old_s, const Snapshot& new_s) {
    const auto old_ids = quest_ids(old_s.quest_log);
    const auto new_ids = quest_ids(new_s.quest_log);
    // The id sets decide first, so swapping one quest for another still gives a line, such as
    // "quest log 5 -> 5 quests". Full records are compared only when the ids agree.
    if (old_ids != new_ids) {
        lines.push_back(fmt::format("quest log {} -> {} quests", old_ids.size(), new_ids.size()));
    } else if (old_s.quest_log != new_s.quest_log) {
        lines.emplace_back("quest progress updated");
    }
}

void add_profession_lines(Lines& lines, const std::vector<Profession>& before, const std::vector<Profession>& now) {
    for (const Profession& p : now) {
        // Matched by name, so the position in the list does not matter. A profession that is gone,
        // or one whose maximum alone changed, gives no line.
        const auto match = std::ranges::find(before, p.name, &Profession::name);
        if (match == before.end()) {
            lines.push_back(fmt::format("learned {}", p.name));
        } else if (match->rank != p.rank) {
            lines.push_back(fmt::format("{} {} -> {}", p.name, match->rank, p.rank));
        }
    }
}

std::size_t count_new_flight_paths(const std::vector<FlightPath>& before, const std::vector<FlightPath>& now) {
    // The name is the key here because a flight path's id is optional.
    return static_cast<std::size_t>(std::ranges::count_if(
        now, [&](const FlightPath& path) { return std::ranges::find(before, path.name, &FlightPath::name) == before.end(); }));
}

bool xp_differs(const Xp& a, const Xp& b) { return a.current != b.current || a.max != b.max || a.rested != b.rested; }

bool bars_or_spells_differ(const Snapshot& old_s, const Snapshot& new_s) {
    // Every field of the action bars takes part, so record equality is the comparison.
    return old_s.action_bars != new_s.action_bars || old_s.spells != new_s.spells;
}

Lines compare(const Snapshot& old_s, const Snapshot& new_s) {
    Lines lines;
    const Character& old_c = old_s.character;
    const Character& new_c = new_s.character;
    if (old_c.level != new_c.level) lines.push_back(fmt::format("level {} -> {}", old_c.level, new_c.level));
    // Only the zone's name counts; a new sub-zone or new coordinates within the same zone give no
    // line.
    if (zone_text(old_s.zone) != zone_text(new_s.zone)) {
        lines.push_back(fmt::format("zone {} -> {}", zone_name(old_s.zone), zone_name(new_s.zone)));
    }
    const std::size_t quests_added = count_added(distinct(old_s.completed_quests), distinct(new_s.completed_quests));
    if (quests_added > 0) lines.push_back(fmt::format("+{} completed quests", quests_added));
    add_quest_log_lines(lines, old_s, new_s);
    add_profession_lines(lines, old_s.professions, new_s.professions);
    if (old_s.reputations != new_s.reputations) lines.emplace_back("reputation changed");
    if (old_s.money != new_s.money) lines.emplace_back("money changed");
    if (old_s.bags != new_s.bags) lines.emplace_back("bags changed");
    // A level change already has its own line, so XP is looked at only while the level stays the
    // same.
    if (old_c.level == new_c.level && xp_differs(old_s.xp, new_s.xp)) lines.emplace_back("xp changed");
    const std::size_t paths_added = count_new_flight_paths(old_s.flight_paths, new_s.flight_paths);
    if (paths_added > 0) lines.push_back(fmt::format("+{} flight paths", paths_added));
    if (old_s.gear != new_s.gear || old_c.spec != new_c.spec) lines.emplace_back("gear or spec changed");
    if (bars_or_spells_differ(old_s, new_s)) lines.emplace_back("action bars, key bindings or spells changed");
    if (old_s.bind != new_s.bind) lines.emplace_back("hearthstone location changed");
    return lines;
}

}  // namespace

Lines snapshot_changes(const std::optional<Snapshot>& previous, const Snapshot& current) {
    if (!previous) {
        const std::string_view class_name =
            current.character.class_name ? std::string_view(*current.character.class_name) : "?";
        Lines lines;
        lines.push_back(fmt::format("new character: level {} {}, {} completed quests", current.character.level,
                                    class_name, current.completed_quests.size()));
        return lines;
    }
    return compare(*previous, current);
}

}  // namespace brimvale::snapshot
