/*
 * Follows a combat log line by line and keeps what it tells of the player, the group, the place
 * and the damage taken. Each parsed line first has its time checked against the last one; special
 * events are then handled alone, while the others update units, position, damage and names in that
 * order. Members and damage queues are keyed by GUID, and the later steps rely on the player and
 * members that the unit step has just recorded. The queries measure against log times, not the
 * system clock.
 */
#include "roster/analyzer.h"

#include "base/number.h"
#include "combat/advanced.h"
#include "combat/line.h"
#include "combat/summarizer.h"
#include "roster/spec_table.h"

#include <algorithm>

namespace brimvale::roster {

namespace {

// A field past the end reads as empty, so short lines need no length check at each use.
std::string_view field_at(std::span<const std::string_view> fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::string_view{};
}

std::int64_t integer_or_zero(std::span<const std::string_view> fields, std::size_t index) {
    return base::parse_int64(field_at(fields, index)).value_or(0);
}

// Epoch seconds of a log time, rounded towards negative infinity.
std::int64_t floor_second(std::int64_t ms) { return ms / 1000 - (ms % 1000 < 0 ? 1 : 0); }

// later - earlier > limit, for log times from anywhere in the 64-bit range.
bool apart_by_more_than(std::int64_t later, std::int64_t earlier, std::int64_t limit) {
    std::int64_t difference = 0;
    // On overflow the true difference does not fit in 64 bits, so its sign alone decides: a later
    // time is then further away than any limit, an earlier one is not.
    if (__builtin_sub_overflow(later, earlier, &difference)) return later > earlier;
    return difference > limit;
}

bool names_a_unit(std::string_view name) { return !name.empty() && name != "nil"; }

// The field holding the amount of a damage event that counts as damage taken.
std::optional<std::size_t> damage_amount_index(std::string_view event) {
    if (event == "SWING_DAMAGE") return 28;
    if (event == "SPELL_DAMAGE" || event == "RANGE_DAMAGE" || event == "SPELL_PERIODIC_DAMAGE" ||
        event == "DAMAGE_SHIELD") {
        return 31;
    }
    // Any other event gives no index, and add_damage_taken() then leaves the line out.
    return std::nullopt;
}

// Unit flag bits: affiliation (mine, party, raid), the player's own control, type player.
constexpr std::int32_t k_mine = 0x1;
constexpr std::int32_t k_party_or_raid = 0x6;
constexpr std::int32_t k_raid = 0x4;
// Keeps the four low bits and the player type. The result must equal k_own_player, so "mine" has
// to be the only low bit set: 0x511 gives 0x401 and matches, 0x512 gives 0x402 and does not.
constexpr std::int32_t k_own_mask = 0x40F;
constexpr std::int32_t k_own_player = 0x401;
constexpr std::int32_t k_type_player = 0x400;

// The newest build whose COMBATANT_INFO lines carry the spec id in field 24 rather than 25.
constexpr std::int64_t k_last_major_with_spec_at_24 = 11;

}  // namespace

void GroupAnalyzer::feed_line(std::string_view text) {
    if (const auto line = combat::parse_combat_line(text)) on_line(line->fields(), line->at_ms());
}

void GroupAnalyzer::on_line(std::span<const std::string_view> fields, std::int64_t at_ms) {
    // Must come before the stored time is overwritten, and before this line adds anything with a
    // time from the new clock.
    if (m_last_line_ms && combat::clock_stepped_back(*m_last_line_ms, at_ms)) restart_windows();
    m_last_line_ms = at_ms;
    // The special events skip the name fill-in too: they carry no unit name, and COMBATANT_INFO
    // writes a number where unit events write the name.
    if (fields.empty() || on_special_event(fields, at_ms)) return;
    // Fields 1 to 3 describe the first unit, 5 to 7 the second. Both are recorded before the
    // damage step, so a member first seen as the target of this very line already has the damage
    // counted.
    on_unit(field_at(fields, 1), field_at(fields, 2), field_at(fields, 3), at_ms);
    on_unit(field_at(fields, 5), field_at(fields, 6), field_at(fields, 7), at_ms);
    // update_position() dereferences m_my_guid, so it may run only once the player is known.
    if (m_my_guid) update_position(fields, at_ms);
    add_damage_taken(fields, at_ms);
    if (combat::find_enemy_in_event(fields)) m_last_engaged_ms = at_ms;
    fill_in_name(fields);
}

// Drops what depends on the old clock but keeps the members themselves, with their names and
// specs.
void GroupAnalyzer::restart_windows() {
    // Times from before the step lie ahead of the new ones and would count as recent for as
    // long as the clock takes to catch up: members would stay active and queues go untrimmed.
    for (auto& [guid, member] : m_members) member.last_seen_ms = k_not_seen_since_step_back;
    m_damage_taken.clear();
    m_last_engaged_ms.reset();
}

// Returns true when the line was one of the special events, which ends its handling in on_line().
bool GroupAnalyzer::on_special_event(std::span<const std::string_view> fields, std::int64_t at_ms) {
    const std::string_view event = fields[0];
    if (event == "MAP_CHANGE") {
        m_map = MapInfo{std::string(field_at(fields, 2)), integer_or_zero(fields, 1)};
    } else if (event == "ZONE_CHANGE") {
        m_zone = ZoneInfo{std::string(field_at(fields, 2)), integer_or_zero(fields, 1), integer_or_zero(fields, 3)};
        // Also closes an encounter for which no ENCOUNTER_END was seen.
        m_encounter_open = false;
    } else if (event == "ENCOUNTER_START") {
        m_encounter_open = true;
    } else if (event == "ENCOUNTER_END") {
        m_encounter_open = false;
    } else if (event == "COMBAT_LOG_VERSION") {
        m_advanced_logging = fields.size() >= 4 && fields[3] == "1";
        // Reset first, so that a version line too short to carry a build does not leave the
        // previous one in force.
        m_build_version.reset();
        if (fields.size() > 5) m_build_version = std::string(fields[5]);
    } else if (event == "COMBATANT_INFO") {
        on_combatant_info(fields, at_ms);
    } else {
        return false;
    }
    return true;
}

std::optional<std::int64_t> GroupAnalyzer::combatant_spec(std::span<const std::string_view> fields) const {
    // With no build known, or one whose major number does not parse, field 25 is tried first.
    std::size_t preferred = 25;
    if (m_build_version) {
        const std::string_view build = *m_build_version;
        const auto major = base::parse_int64(build.substr(0, build.find('.')));
        if (major && *major <= k_last_major_with_spec_at_24) preferred = 24;
    }
    // The build only sets the order: a major of 11 tries 24, then 25; a higher one tries 25, then
    // 24. A number counts only if spec_info() knows it, so an unrelated value in the first field
    // lets the second have its turn.
    for (const std::size_t index : {preferred, preferred == 24 ? std::size_t{25} : std::size_t{24}}) {
        if (index >= fields.size()) continue;
        const auto id = base::parse_int64(fields[index]);
        if (id && spec_info(*id) != nullptr) return id;
    }
    return std::nullopt;
}

void GroupAnalyzer::on_combatant_info(std::span<const std::string_view> fields, std::int64_t at_ms) {
    const std::optional<std::int64_t> spec = combatant_spec(fields);
    const std::string_view guid = field_at(fields, 1);
    if (is_me(guid)) {
        // A line without a recognised spec leaves the known one in place, here and for members
        // below.
        if (spec) m_my_spec_id = spec;
        return;
    }
    // Only the spec is taken over; last_seen_ms stays, so this line does not keep a known member
    // active.
    if (const auto found = m_members.find(guid); found != m_members.end()) {
        if (spec) found->second.spec_id = spec;
        return;
    }
    // Field 2 of this line is no name, so the member stays nameless until a unit event names it.
    if (spec) m_members.emplace(std::string(guid), RosterMember{std::string(guid), spec, {}, at_ms, false});
}

void GroupAnalyzer::on_unit(std::string_view guid, std::string_view name, std::string_view flags_text,
                            std::int64_t at_ms) {
    if (!combat::is_player_guid(guid) || !names_a_unit(name)) return;
    const std::int32_t flags = combat::parse_unit_flags(flags_text);
    if (flags <= 0) return;
    if ((flags & k_own_mask) == k_own_player) {
        if (!is_me(guid)) {
            // Name and spec are taken only when the GUID changes; later lines of the same player
            // end here without effect.
            m_my_guid = std::string(guid);
            m_my_name = std::string(name);
            // At ENCOUNTER_START the game writes the player's COMBATANT_INFO before any line
            // that shows the player, so the spec waits under the GUID as a roster entry.
            if (const RosterMember* entry = member_by_guid(guid); entry != nullptr && entry->spec_id) {
                m_my_spec_id = entry->spec_id;
            }
        }
        return;
    }
    // Needs a group bit and the player type together: 0x512 is a party member, 0x514 a raid
    // member, and 0x548 has neither group bit and is ignored.
    if ((flags & k_party_or_raid) == 0 || (flags & k_type_player) == 0) return;
    const bool in_raid = (flags & k_raid) != 0;
    if (const auto found = m_members.find(guid); found != m_members.end()) {
        RosterMember& member = found->second;
        member.last_seen_ms = at_ms;
        member.in_raid = in_raid;
        // Fills only a gap, such as an entry made from COMBATANT_INFO; a name once set is kept.
        if (member.name.empty()) member.name = name;
        return;
    }
    m_members.emplace(std::string(guid), RosterMember{std::string(guid), std::nullopt, std::string(name), at_ms, in_raid});
}

void GroupAnalyzer::update_position(std::span<const std::string_view> fields, std::int64_t at_ms) {
    const auto unit = combat::advanced_unit_info(fields);
    // The advanced fields may describe another unit of the event; only the player's own are used.
    if (!unit || unit->guid != *m_my_guid) return;
    const auto base = combat::advanced_base_index(fields[0]);
    if (!base) return;
    const auto x = base::parse_double(field_at(fields, *base + 14));
    const auto y = base::parse_double(field_at(fields, *base + 15));
    const auto map = base::parse_int64(field_at(fields, *base + 16));
    // All three values must parse, otherwise the last full position stays with its own time.
    if (x && y && map) m_position = PlayerPosition{*x, *y, *map, at_ms};
}

void GroupAnalyzer::add_damage_taken(std::span<const std::string_view> fields, std::int64_t at_ms) {
    const auto amount_index = damage_amount_index(fields[0]);
    if (!amount_index || *amount_index >= fields.size()) return;
    const std::string_view guid = field_at(fields, 5);
    // Units that are neither the player nor a known member get no queue, which keeps strangers and
    // enemies out of the totals.
    if (!is_me(guid) && !m_members.contains(guid)) return;
    const auto amount = base::parse_double(fields[*amount_index]);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // amounts.
    if (!amount || !(*amount > 0)) return;

    // A queue is trimmed only when its own unit takes damage again, so old seconds can remain in
    // it; damage_taken_in_window() therefore checks each entry's time.
    auto queue = m_damage_taken.find(guid);
    if (queue == m_damage_taken.end()) queue = m_damage_taken.emplace(std::string(guid), std::deque<DamageSecond>{}).first;
    std::deque<DamageSecond>& seconds = queue->second;
    const std::int64_t second = floor_second(at_ms);
    // Hits within one second share an entry: 12300 ms and 12900 ms both add to second 12. Either
    // branch leaves an entry for this second at the back, so the trimming below finds a front to
    // read.
    if (!seconds.empty() && seconds.back().second == second) {
        seconds.back().amount += *amount;
    } else {
        seconds.push_back({second, *amount});
    }
    while (apart_by_more_than(second, seconds.front().second, k_damage_history_secs)) seconds.pop_front();
}

// Reaches members that on_unit() passed over because this line's flags did not show them in the
// group. Only the first unit's GUID and name are looked at.
void GroupAnalyzer::fill_in_name(std::span<const std::string_view> fields) {
    if (fields.size() < 3 || !names_a_unit(fields[2])) return;
    const auto found = m_members.find(fields[1]);
    if (found != m_members.end() && found->second.name.empty()) found->second.name = fields[2];
}

const RosterMember* GroupAnalyzer::member_by_guid(std::string_view guid) const {
    const auto found = m_members.find(guid);
    return found == m_members.end() ? nullptr : &found->second;
}

std::vector<const RosterMember*> GroupAnalyzer::active_members() const {
    // The time of the last line stands for now, so members do not lapse while the log is silent.
    const std::int64_t now = m_last_line_ms.value_or(0);
    std::vector<const RosterMember*> active;
    for (const auto& [guid, member] : m_members) {
        if (apart_by_more_than(now, member.last_seen_ms, k_member_active_ms)) continue;
        // The player can have an entry too, made from COMBATANT_INFO before the own GUID was
        // known.
        if (member.name.empty() || is_me(guid)) continue;
        active.push_back(&member);
    }
    return active;
}

std::string_view GroupAnalyzer::group_kind() const {
    const std::vector<const RosterMember*> active = active_members();
    if (active.empty()) return "solo";
    // One active member last seen with the raid bit is enough for "raid".
    return std::ranges::any_of(active, &RosterMember::in_raid) ? "raid" : "party";
}

std::vector<DamageTakenTotal> GroupAnalyzer::damage_taken_in_window(std::int64_t from_ms, std::int64_t to_ms) const {
    // Both ends are widened to whole seconds and included: 10500 to 12100 ms takes in seconds 10,
    // 11 and 12, so a hit at 10100 ms counts as well.
    const std::int64_t from_s = floor_second(from_ms);
    const std::int64_t to_s = floor_second(to_ms);
    struct Row {
        std::string_view guid;
        double total = 0;
    };
    // The rows only view the GUID keys of m_damage_taken, which stays unchanged during this call.
    std::vector<Row> rows;
    for (const auto& [guid, seconds] : m_damage_taken) {
        double total = 0;
        for (const DamageSecond& entry : seconds) {
            if (entry.second >= from_s && entry.second <= to_s) total += entry.amount;
        }
        if (total > 0) rows.push_back({guid, total});
    }
    // Larger totals first; equal totals by GUID, so that the order does not hang on hashing.
    std::ranges::sort(rows, [](const Row& a, const Row& b) {
        if (a.total != b.total) return a.total > b.total;
        return a.guid < b.guid;
    });
    std::vector<DamageTakenTotal> totals;
    totals.reserve(rows.size());
    for (const Row& row : rows) {
        std::string name;
        if (is_me(row.guid)) {
            // Before the player's name is known, the GUID stands in for it.
            name = m_my_name.value_or(std::string(row.guid));
        } else if (const RosterMember* member = member_by_guid(row.guid)) {
            name = member->name;
        } else {
            name = row.guid;
        }
        totals.push_back({std::move(name), row.total});
    }
    return totals;
}

}  // namespace brimvale::roster
