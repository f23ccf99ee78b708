/*
 * Builds the running statistics of a pull from log lines already split into fields.
 * accumulate_pull covers all units and accumulate_me the player alone; both choose by the event
 * name in field 0 and then read fields by fixed position. Some lines depend on earlier ones: a
 * death takes up the last lethal hit, an interrupt looks for a tracked cast, and a cast success
 * looks for its start. Lines must therefore arrive in log order, with the same stats object
 * throughout the pull.
 */
#include "combat/accumulate.h"

#include "base/number.h"
#include "combat/advanced.h"
#include "combat/coach_data.h"
#include "combat/line.h"

#include <algorithm>
#include <cmath>

namespace brimvale::combat {

namespace {

bool is_spell_damage(std::string_view event) {
    return event == "SPELL_DAMAGE" || event == "RANGE_DAMAGE" || event == "SPELL_PERIODIC_DAMAGE" ||
           event == "DAMAGE_SHIELD";
}

// Swing lines lack the three spell fields at 9 to 11, so their later fields sit three places
// lower: the amount is at 28 instead of 31 and the overkill at 30 instead of 33. The fixed id
// "melee" stands in for the spell id.
void accumulate_damage(PullStats& stats, std::span<const std::string_view> fields, bool swing,
                       const OwnerOf& owner_of) {
    const double amount = number_at(fields, swing ? 28 : 31);
    const double overkill = number_at(fields, swing ? 30 : 33);
    // The owner lookup decides only who is credited with the damage. The LethalHit below keeps the
    // name in field 2, that of the unit on the line itself.
    const std::string_view source = owner_of(field_at(fields, 1));
    const std::string_view destination = field_at(fields, 5);
    const std::string_view spell_id = swing ? std::string_view("melee") : field_at(fields, 9);
    const std::string_view spell_name = swing ? std::string_view("Melee") : field_at(fields, 10);

    const bool destination_is_player = is_player_guid(destination);
    // Damage between players is left out of damage_done, and so is damage whose source is not a
    // player after the owner lookup.
    if (is_player_guid(source) && !destination_is_player) add_to_total(stats.damage_done, source, amount);
    if (destination_is_player) {
        if (!stats.avoidable_spells.empty() && stats.avoidable_spells.contains(spell_id)) {
            add_to_total(stats.avoidable_damage, destination, amount);
            add_to_total(stats.avoidable_hits, destination, 1.0);
        }
        // An overkill of 0 counts as lethal; a negative one leaves the remembered hit alone.
        if (overkill >= 0) {
            LethalHit hit{std::string(spell_id), std::string(spell_name), std::string(field_at(fields, 2)), amount,
                          overkill};
            // One hit is kept per player, the latest, for a following UNIT_DIED to copy.
            if (const auto found = stats.last_lethal_hits.find(destination); found != stats.last_lethal_hits.end()) {
                found->second = std::move(hit);
            } else {
                stats.last_lethal_hits.emplace(destination, std::move(hit));
            }
        }
    }
    // Field 12 is the GUID that opens a spell line's advanced block, which makes 14 and 15 the
    // current and maximum hit points. The comparison keeps another unit's health out when the
    // block does not describe the unit that was hit. A later matching line replaces the pair.
    if (!swing && !destination_is_player && field_at(fields, 12) == destination) {
        stats.boss_health = std::pair(number_at(fields, 14), number_at(fields, 15));
    }
}

// Searches from the newest cast backwards, since an interrupt belongs to the most recent start of
// that spell by that caster. Casts already marked are passed over, and without a match nothing
// changes.
void mark_interrupted(std::vector<TrackedCast>& casts, std::string_view caster, std::string_view spell_id) {
    for (auto cast = casts.rbegin(); cast != casts.rend(); ++cast) {
        if (cast->caster_guid == caster && cast->spell_id == spell_id && !cast->interrupted) {
            cast->interrupted = true;
            return;
        }
    }
}

// A party or raid player by its flag word.
bool is_group_player(std::string_view flags_text) {
    // Needs the player bit 0x400 and at least one of the two group bits in 0x6. For example 0x514
    // passes, as 0x514 & 0x6 is 0x4, but 0x511 fails because neither group bit is set.
    const std::int32_t flags = parse_unit_flags(flags_text);
    return flags > 0 && (flags & 0x400) != 0 && (flags & 0x6) != 0;
}

void note_group_players(MyStats& me, std::span<const std::string_view> fields) {
    // COMBATANT_INFO has no unit block: its fields 3, 5 and 7 are stats, and its own player is
    // listed whether in the group or not.
    if (field_at(fields, 0) == "COMBATANT_INFO") return;
    // Fields 1 and 5 are the source and destination GUIDs; the flags of each lie two places
    // further on, at 3 and 7.
    for (const std::size_t guid_index : {std::size_t{1}, std::size_t{5}}) {
        if (!is_group_player(field_at(fields, guid_index + 2))) continue;
        const std::string_view guid = field_at(fields, guid_index);
        if (me.my_guid && guid == *me.my_guid) continue;
        // The search keeps each GUID listed once, in order of first appearance.
        if (std::ranges::find(me.group_guids, guid) == me.group_guids.end()) me.group_guids.emplace_back(guid);
    }
}

// Requires my_guid to be set, as it is dereferenced without a test; accumulate_me returns before
// this call when it is not.
void note_health(MyStats& me, std::span<const std::string_view> fields) {
    const auto info = advanced_unit_info(fields);
    // Zero hit points are skipped, so the minimum is the lowest health seen while alive. The
    // negated comparison also turns away a current_hp that is not a number.
    if (!info || info->guid != *me.my_guid || !(info->current_hp > 0)) return;
    // advanced_unit_info has already ensured that max_hp is above 0, so the division is sound: 250
    // of 1000 gives 25.
    const double pct = info->current_hp * 100 / info->max_hp;
    // fmin keeps the number when one side is not a number.
    me.min_hp_pct = me.min_hp_pct ? std::fmin(*me.min_hp_pct, pct) : pct;
}

// Files a finished cast under the first class that fits: consumable, then defensive, then off the
// global cooldown, which is not recorded, and otherwise an ordinary cast with its start and end
// times.
void note_cast_success(MyStats& me, std::span<const std::string_view> fields, std::int64_t at_ms,
                       const CoachData& coach) {
    const std::string_view spell_id = field_at(fields, 9);
    const std::string_view spell_name = field_at(fields, 10);
    std::optional<std::int64_t> started;
    // The start is used up before the spell is classified, so a later success of the same spell
    // without its own start cannot pair with this one.
    if (const auto found = me.cast_starts.find(spell_id); found != me.cast_starts.end()) {
        started = found->second;
        me.cast_starts.erase(found);
    }
    if (const auto kind = consumable_kind(coach, spell_name)) {
        me.consumables.push_back({std::string(spell_name), std::string(*kind), at_ms});
        return;
    }
    if (is_defensive(coach, spell_name)) {
        me.defensives.emplace_back(spell_name, at_ms);
        return;
    }
    if (is_off_gcd(coach, spell_name)) return;
    // Log times may lie anywhere in the 64-bit range; the difference must not overflow.
    std::int64_t since_start = 0;
    const bool overflow = started && __builtin_sub_overflow(at_ms, *started, &since_start);
    // When the subtraction overflows, only its sign matters: a start later than at_ms is a hugely
    // negative difference and counts as recent, an earlier one is far too old. Otherwise a start
    // at 1000 with success at 3500 is 2500 ms back and gives (1000, 3500), while success at 12000
    // gives (12000, 12000).
    const bool recent = started && (overflow ? at_ms < *started : since_start < 10'000);
    me.casts.emplace_back(recent ? *started : at_ms, at_ms);
}

}  // namespace

// Totals keep the order in which keys first appear, and even a value of 0 creates an entry.
void add_to_total(NameTotals& totals, std::string_view key, double value) {
    for (auto& [name, total] : totals) {
        if (name == key) {
            total += value;
            return;
        }
    }
    totals.emplace_back(key, value);
}

// An absent key and a total of 0 give the same answer.
double total_of(const NameTotals& totals, std::string_view key) {
    for (const auto& [name, total] : totals) {
        if (name == key) return total;
    }
    return 0;
}

// An encounter missing from the table is not an error; it gets empty sets.
SpellSets spell_sets_for_encounter(const EncounterSpellSets& table, std::string_view encounter_id) {
    if (const auto found = table.find(encounter_id); found != table.end()) return found->second;
    return {};
}

double number_at(std::span<const std::string_view> fields, std::size_t index) {
    return base::parse_double(field_at(fields, index)).value_or(0.0);
}

std::optional<bool> accumulate_pull(PullStats& stats, std::span<const std::string_view> fields, std::int64_t at_ms,
                                    const OwnerOf& owner_of) {
    if (fields.empty()) return std::nullopt;
    const std::string_view event = fields[0];
    if (event == "UNIT_DIED") {
        // The size test must come first because fields[5] is read directly. Deaths of units other
        // than players are ignored.
        if (fields.size() < 6 || !is_player_guid(fields[5])) return std::nullopt;
        std::optional<LethalHit> killing_blow;
        if (const auto found = stats.last_lethal_hits.find(fields[5]); found != stats.last_lethal_hits.end()) {
            killing_blow = found->second;
        }
        // The killing blow stays empty when no lethal hit on this player was seen before the
        // death.
        stats.deaths.push_back({std::string(field_at(fields, 6)), std::move(killing_blow), at_ms});
        return std::nullopt;
    }
    if (event == "SWING_DAMAGE") {
        accumulate_damage(stats, fields, true, owner_of);
        return std::nullopt;
    }
    if (is_spell_damage(event)) {
        accumulate_damage(stats, fields, false, owner_of);
        return fields.size() >= 40;
    }
    if (event == "SPELL_HEAL" || event == "SPELL_PERIODIC_HEAL") {
        const std::string_view healer = owner_of(field_at(fields, 1));
        // Field 33 is taken off field 32, so 5000 and 1200 credit the healer with 3800.
        if (is_player_guid(healer)) add_to_total(stats.healing_done, healer, number_at(fields, 32) - number_at(fields, 33));
    } else if (event == "SPELL_ABSORBED") {
        // From 22 fields on, three more fields precede the caster, which moves its GUID from 9 to
        // 12 and the amount from 16 to 19.
        const bool long_form = fields.size() >= 22;
        const std::string_view caster = owner_of(field_at(fields, long_form ? 12 : 9));
        if (is_player_guid(caster)) add_to_total(stats.healing_done, caster, number_at(fields, long_form ? 19 : 16));
    } else if (event == "SPELL_INTERRUPT") {
        add_to_total(stats.interrupt_counts, owner_of(field_at(fields, 1)), 1.0);
        // Field 5 is the unit whose cast was stopped and field 12 the id of the stopped spell, so
        // these are matched against tracked casts, not the interrupter's own spell in field 9.
        mark_interrupted(stats.tracked_casts, field_at(fields, 5), field_at(fields, 12));
    } else if (event == "SPELL_CAST_START") {
        if (!stats.tracked_spells.empty() && stats.tracked_spells.contains(field_at(fields, 9))) {
            stats.tracked_casts.push_back({std::string(field_at(fields, 1)), std::string(field_at(fields, 9)),
                                           std::string(field_at(fields, 10)), at_ms, false});
        }
    }
    return std::nullopt;
}

void accumulate_me(MyStats& me, std::span<const std::string_view> fields, std::int64_t at_ms,
                   std::optional<std::string_view> guid, bool source_is_me, const CoachData& coach) {
    // The first GUID supplied stays for good; a different one on a later line is ignored.
    if (!me.my_guid && guid) me.my_guid = std::string(*guid);
    // Runs before the check for my_guid, so group members are gathered even while the player is
    // still unknown.
    note_group_players(me, fields);
    if (!me.my_guid || fields.empty()) return;
    const std::string_view mine = *me.my_guid;
    const std::string_view source = field_at(fields, 1);
    const std::string_view destination = field_at(fields, 5);
    if (source == mine || destination == mine) me.player_seen = true;
    note_health(me, fields);

    const std::string_view event = fields[0];
    if (event == "UNIT_DIED") {
        if (destination == mine) me.died_at = at_ms;
    } else if (event == "SWING_DAMAGE") {
        if (destination == mine) {
            add_to_total(me.damage_taken, "Melee", number_at(fields, 28));
            add_to_total(me.damage_taken_hits, "Melee", 1.0);
        } else if (source == mine) {
            me.swings.push_back(at_ms);
        }
    } else if (event == "SWING_MISSED") {
        if (source == mine) me.swings.push_back(at_ms);
    } else if (is_spell_damage(event)) {
        if (destination == mine) {
            // Damage taken is keyed by spell name, so spells with different ids but one name share
            // a total.
            add_to_total(me.damage_taken, field_at(fields, 10), number_at(fields, 31));
            add_to_total(me.damage_taken_hits, field_at(fields, 10), 1.0);
        }
    } else if (event == "SPELL_INTERRUPT") {
        // Uses source_is_me, which includes the owner lookup, where the other branches compare the
        // raw source GUID. An interrupt by a unit the player owns thus counts as the player's.
        if (source_is_me) me.interrupted_spells.emplace_back(field_at(fields, 13));
    } else if (event == "SPELL_CAST_START") {
        // A new start of the same spell replaces one that never finished.
        if (source == mine) me.cast_starts.insert_or_assign(std::string(field_at(fields, 9)), at_ms);
    } else if (event == "SPELL_CAST_SUCCESS") {
        if (source == mine) note_cast_success(me, fields, at_ms, coach);
    }
}

}  // namespace brimvale::combat
