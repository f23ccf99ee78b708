/*
 * Reads combat log lines in order and turns them into pull summaries, which feed_line returns as
 * soon as a pull is closed. Each line first closes what has run out, then updates names and the
 * player's identity, and only then counts towards a pull. An encounter runs from its start line to
 * its end line and then waits a short time for late deaths; outside encounters a combat pull opens
 * on the player's own fighting and closes after idling. At most one of these is open at a time,
 * and flush hands out what is still waiting.
 */
#include "combat/summarizer.h"

#include "base/number.h"
#include "combat/accumulate.h"
#include "combat/advanced.h"
#include "combat/coach_data.h"

#include <fmt/format.h>

#include <algorithm>

namespace brimvale::combat {

namespace {

constexpr std::int64_t k_encounter_grace_ms = 2000;
constexpr std::int64_t k_reidentify_after_ms = 20000;
constexpr std::int64_t k_recent_cast_ms = 3000;
constexpr double k_min_combat_pull_ms = 5000.0;
constexpr std::size_t k_dead_guid_limit = 256;

bool is_damage_event(std::string_view event) {
    return event == "SWING_DAMAGE" || event == "SPELL_DAMAGE" || event == "RANGE_DAMAGE" ||
           event == "SPELL_PERIODIC_DAMAGE" || event == "DAMAGE_SHIELD";
}

bool has_enemy(std::string_view event) {
    return is_damage_event(event) || event == "SWING_MISSED" || event == "SPELL_MISSED" || event == "RANGE_MISSED" ||
           event == "SPELL_PERIODIC_MISSED";
}

std::int64_t whole_number_at(std::span<const std::string_view> fields, std::size_t index) {
    return base::parse_int64(field_at(fields, index)).value_or(0);
}

// Swings lack the three spell fields, so their amount stands at 28 instead of 31. The line must
// have at least its event name.
double damage_amount(std::span<const std::string_view> fields) {
    return number_at(fields, fields[0] == "SWING_DAMAGE" ? 28 : 31);
}

PullRecord start_encounter_pull(std::span<const std::string_view> fields, std::int64_t at_ms, SpellSets sets) {
    PullRecord record;
    record.encounter_id = whole_number_at(fields, 1);
    record.label = std::string(field_at(fields, 2));
    record.difficulty = whole_number_at(fields, 3);
    record.group_size = whole_number_at(fields, 4);
    record.started_at_ms = at_ms;
    record.kind = "boss";
    record.stats.avoidable_spells = std::move(sets.avoidable);
    record.stats.tracked_spells = std::move(sets.tracked);
    return record;
}

PullRecord new_combat_pull(std::int64_t at_ms, std::int64_t zone_difficulty) {
    // Without fields the id, group size and label come out as 0 and empty. The kind set here is
    // provisional; finish_combat_pull decides it again.
    PullRecord record = start_encounter_pull({}, at_ms, {});
    record.difficulty = zone_difficulty;
    record.kind = "open_world";
    return record;
}

bool is_kept(const PullRecord& record) {
    // Encounters are kept however short. A combat pull needs 5000 ms between its opening and its
    // last activity, so a single blow, which lasts 0 ms, is dropped.
    return record.kind == "boss" || (record.duration_ms && *record.duration_ms >= k_min_combat_pull_ms);
}

// True when the player could be ambushed by this line: a hostile source dealing real damage.
bool is_ambush(std::span<const std::string_view> fields) {
    if (!is_damage_event(fields[0])) return false;
    if ((parse_unit_flags(field_at(fields, 3)) & 0x40) == 0) return false;
    const std::size_t amount_index = fields[0] == "SWING_DAMAGE" ? 28 : 31;
    const auto amount = base::parse_double(field_at(fields, amount_index));
    return amount && *amount > 0;
}

}  // namespace

// Yields nothing for events other than damage and misses, when either flag value is 0 or less, or
// when neither side fits the patterns below.
std::optional<Enemy> find_enemy_in_event(std::span<const std::string_view> fields) {
    if (fields.empty() || !has_enemy(fields[0])) return std::nullopt;
    const std::int32_t s = parse_unit_flags(field_at(fields, 3));
    const std::int32_t d = parse_unit_flags(field_at(fields, 7));
    // Our side attacks and the target is the enemy. With source 0x511 and target 0xa48 all tests
    // hold, so the enemy comes from fields 5 and 6, and 0x511 & 0xF gives 1, which marks the fight
    // as the player's own; source 0x512 gives 2 and mine is false.
    if (s > 0 && (s & 0x7) != 0 && (s & 0x10) != 0 && (d & 0x4400) == 0 && (d & 0x60) != 0 && d > 0 &&
        (d & 0x10) == 0) {
        return Enemy{field_at(fields, 5), field_at(fields, 6), (s & 0xF) == 0x1, true};
    }
    if (s > 0 && (s & 0x4410) == 0 && (s & 0x60) != 0 && d > 0 && (d & 0x7) != 0 && (d & 0x10) != 0) {
        return Enemy{field_at(fields, 1), field_at(fields, 2), (d & 0xF) == 0x1, false};
    }
    return std::nullopt;
}

// The result holds views of my_guid and of the fields and a pointer to pet_owners, so it must not
// outlive them.
OwnerOf owner_of(std::span<const std::string_view> fields, const std::optional<std::string>& my_guid,
                 const UnitTexts& pet_owners) {
    OwnerOf lookup;
    if (my_guid) lookup.my_guid = *my_guid;
    lookup.source_guid = field_at(fields, 1);
    if (!is_player_guid(lookup.source_guid) && fields.size() >= 4) {
        const std::int32_t flags = parse_unit_flags(fields[3]);
        lookup.source_is_my_unit = flags > 0 && (flags & 0xF) == 0x1;
    }
    lookup.pet_owners = &pet_owners;
    return lookup;
}

PullRecord finish_combat_pull(CombatPull pull, const CoachData& coach) {
    PullRecord record = std::move(pull.record);
    // The pull ends with its last enemy contact, not with the line that closes it, so the idle
    // wait is not part of the duration.
    record.ended_at_ms = pull.last_activity_ms;
    record.duration_ms = elapsed_ms(pull.last_activity_ms, record.started_at_ms);
    // all_of is true for an empty list, hence the separate test for enemies.
    record.killed = !pull.enemies.empty() && std::ranges::all_of(pull.enemies, [&](const auto& enemy) {
        return pull.killed_enemies.contains(enemy.first);
    });

    struct Ranked {
        const std::string* name;
        double total;
    };
    std::vector<Ranked> ranked;
    // Enemies without damage from our side are left out, unless that leaves none; then all of them
    // are listed.
    for (const auto& [guid, name] : pull.enemies) {
        const double total = total_of(pull.enemy_damage, guid);
        if (total > 0) ranked.push_back({&name, total});
    }
    if (ranked.empty()) {
        for (const auto& [guid, name] : pull.enemies) ranked.push_back({&name, total_of(pull.enemy_damage, guid)});
    }
    std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
        return total_order_key(a.total) > total_order_key(b.total);
    });
    // Enemies of the same name share one entry, at the place of the most damaged one. Two called
    // Wolf with 300 and 100 and a Boar with 200 give "Wolf x2" and "Boar", and the label is
    // "Wolf".
    std::vector<std::pair<std::string_view, std::size_t>> groups;
    for (const Ranked& enemy : ranked) {
        const auto group = std::ranges::find(groups, std::string_view(*enemy.name), &decltype(groups)::value_type::first);
        if (group != groups.end()) {
            ++group->second;
        } else {
            groups.emplace_back(*enemy.name, 1);
        }
    }
    record.targets.clear();
    for (std::size_t i = 0; i < groups.size() && i < 3; ++i) {
        const auto& [name, count] = groups[i];
        record.targets.push_back(count == 1 ? std::string(name) : fmt::format("{} x{}", name, count));
    }
    record.label = groups.empty() ? std::string() : std::string(groups.front().first);

    const bool dummy = std::ranges::any_of(pull.enemies, [&](const auto& enemy) { return is_dummy_name(coach, enemy.second); });
    record.kind = dummy ? "dummy" : record.difficulty != 0 ? "trash" : "open_world";
    record.group_size = static_cast<std::int64_t>(record.stats.me.group_guids.size()) + 1;
    return record;
}

PullSummarizer::PullSummarizer(EncounterSpellSets spell_sets) : m_spell_sets(std::move(spell_sets)) {}

std::vector<PullSummary> PullSummarizer::feed_line(std::string_view text) {
    const std::optional<CombatLine> line = parse_combat_line(text);
    if (!line) return {};
    return feed_line(*line);
}

std::vector<PullSummary> PullSummarizer::feed_line(const CombatLine& line) {
    const std::string_view event = line.event();
    const bool boundary = event == "ENCOUNTER_START" || event == "COMBAT_LOG_VERSION";
    std::vector<PullSummary> closed;
    const bool stepped_back = m_last_line_ms && clock_stepped_back(*m_last_line_ms, line.at_ms());
    m_last_line_ms = line.at_ms();
    if (stepped_back) {
        // The log's clock went back: as with a new log, nothing open waits for a time that has
        // passed already (an encounter in progress still ends with its ENCOUNTER_END).
        if (m_ended_encounter) close_ended_encounter(closed);
        if (m_combat_pull) close_combat_pull(closed);
        m_recent_casts.clear();
        // The player was last seen in what is now the future: another of the player's
        // characters waits its time from here.
        m_my_guid_seen_ms = line.at_ms();
    }
    // With an end at 10000 a line at 12000 still falls in the grace time, and one at 12001 closes
    // the encounter. A boundary line closes it at once, which leaves the slot free for the next
    // one.
    if (m_ended_encounter &&
        (boundary || elapsed_ms(line.at_ms(), *m_ended_encounter->ended_at_ms) > k_encounter_grace_ms)) {
        close_ended_encounter(closed);
    }
    if (m_combat_pull &&
        (boundary || elapsed_ms(line.at_ms(), m_combat_pull->last_activity_ms) > static_cast<double>(m_idle_ms))) {
        close_combat_pull(closed);
    }

    remember_names(line);

    // The open pull's statistics belong to the former character, so it is closed first and this
    // line already counts for the new one.
    if (identify_player(line)) {
        if (m_ended_encounter) close_ended_encounter(closed);
        if (m_combat_pull) close_combat_pull(closed);
    }
    handle_event(line);
    return closed;
}

void PullSummarizer::remember_names(const CombatLine& line) {
    // COMBATANT_INFO writes the player's stats where unit events write names ("4404").
    if (line.event() == "COMBATANT_INFO") return;
    const std::span<const std::string_view> fields = line.fields();
    if (fields.size() >= 5 && !fields[1].empty() && !fields[2].empty() && fields[2] != "nil") {
        m_unit_names.remember(fields[1], fields[2]);
    }
    if (fields.size() >= 9 && !fields[5].empty() && !fields[6].empty() && fields[6] != "nil") {
        m_unit_names.remember(fields[5], fields[6]);
    }
}

// Closes what is waiting without regard to time. An encounter that has not seen its ENCOUNTER_END
// stays open and is not returned.
std::vector<PullSummary> PullSummarizer::flush() {
    std::vector<PullSummary> closed;
    if (m_ended_encounter) close_ended_encounter(closed);
    if (m_combat_pull) close_combat_pull(closed);
    return closed;
}

// Returns true when the line re-identifies the player as another GUID.
bool PullSummarizer::identify_player(const CombatLine& line) {
    bool reidentified = false;
    // Source first, then target; their flags stand two fields after the GUID. Once the source has
    // been taken, its time was just set, so the target of the same line cannot replace it.
    for (const std::size_t guid_index : {std::size_t{1}, std::size_t{5}}) {
        if (line.size() < guid_index + 3) continue;
        const std::string_view guid = line.field(guid_index);
        if (m_my_guid && *m_my_guid == guid) {
            m_my_guid_seen_ms = line.at_ms();
            continue;
        }
        // COMBATANT_INFO writes stats where unit events write flags; it names every player.
        if (line.event() == "COMBATANT_INFO") continue;
        const std::int32_t flags = parse_unit_flags(line.field(guid_index + 2));
        // Flags such as 0x511 pass, since 0x511 & 0x40F is 0x401; 0x512 gives 0x402 and is
        // refused.
        if (!is_player_guid(guid) || flags <= 0 || (flags & 0x40F) != 0x401) continue;
        bool take = false;
        // With no player known, the first match is taken, inside or outside an encounter. A known
        // player is replaced only when no encounter is running or waiting and its GUID has been
        // unseen for more than 20 seconds.
        if (!m_encounter && !m_my_guid) {
            take = true;
        } else if (!m_encounter && !m_ended_encounter && m_my_guid &&
                   elapsed_ms(line.at_ms(), m_my_guid_seen_ms) > k_reidentify_after_ms) {
            take = true;
            reidentified = true;
        } else if (m_encounter && !m_my_guid) {
            take = true;
        }
        if (!take) continue;
        m_my_guid = std::string(guid);
        m_my_guid_seen_ms = line.at_ms();
        m_recent_casts.clear();
    }
    return reidentified;
}

void PullSummarizer::handle_event(const CombatLine& line) {
    const std::span<const std::string_view> fields = line.fields();
    const std::string_view event = line.event();
    if (event == "ZONE_CHANGE") {
        m_zone_difficulty = whole_number_at(fields, 3);
    } else if (event == "SPELL_SUMMON") {
        if (fields.size() >= 6) m_pet_owners.remember(fields[5], fields[1]);
    } else if (event == "COMBAT_LOG_VERSION") {
        // A running encounter is dropped without a summary; feed_line has already closed an ended
        // one or a combat pull.
        m_encounter.reset();
        m_pet_owners.clear();
    } else if (event == "ENCOUNTER_START") {
        SpellSets sets = spell_sets_for_encounter(m_spell_sets, field_at(fields, 1));
        m_encounter = start_encounter_pull(fields, line.at_ms(), std::move(sets));
    } else if (event == "ENCOUNTER_END") {
        if (!m_encounter) return;
        PullRecord record = std::move(*m_encounter);
        m_encounter.reset();
        record.ended_at_ms = line.at_ms();
        record.killed = fields.size() >= 6 && fields[5] == "1";
        const auto fight_ms = fields.size() >= 7 ? base::parse_double(fields[6]) : std::nullopt;
        // The log's own fight length is preferred; the difference of the line times serves only
        // when field 6 is missing or unreadable.
        record.duration_ms = fight_ms ? *fight_ms : elapsed_ms(line.at_ms(), record.started_at_ms);
        m_ended_encounter = std::move(record);
    } else {
        handle_unit_event(line);
    }
}

void PullSummarizer::handle_unit_event(const CombatLine& line) {
    const std::span<const std::string_view> fields = line.fields();
    const std::string_view event = line.event();
    // The block names the owner of any player's pet: hunter pets and demons stay out for hours,
    // so their summon is seldom in the log, and a version line forgets it.
    const auto info = advanced_unit_info(fields);
    // A known owner is not replaced. This happens before source_is_me is worked out, so a pet
    // counts for the player from the very line that names its owner.
    if (info && is_player_guid(info->owner_guid) && !is_player_guid(info->guid) && !m_pet_owners.contains(info->guid)) {
        m_pet_owners.remember(info->guid, info->owner_guid);
    }
    const OwnerOf owner = owner_of(fields, m_my_guid, m_pet_owners);
    const bool source_is_me = m_my_guid && owner(owner.source_guid) == *m_my_guid;
    const std::optional<std::string_view> guid = m_my_guid ? std::optional<std::string_view>(*m_my_guid) : std::nullopt;
    const CoachData& coach = coach_table();

    std::optional<bool> advanced;
    // A running encounter takes every event that gets here. During the grace time only UNIT_DIED
    // goes to the ended one; other events take the branch below, which opens no pull until the
    // encounter is closed.
    if (m_encounter || (m_ended_encounter && event == "UNIT_DIED")) {
        PullRecord& record = m_encounter ? *m_encounter : *m_ended_encounter;
        advanced = accumulate_pull(record.stats, fields, line.at_ms(), owner);
        accumulate_me(record.stats.me, fields, line.at_ms(), guid, source_is_me, coach);
    } else {
        bool opened = false;
        advanced = combat_pull_step(line, owner, source_is_me, opened);
        if (!m_combat_pull && !fields.empty() && source_is_me && event.starts_with("SPELL_CAST_")) {
            // A cast at 10000 survives when the next one comes at 12999 and is dropped when it
            // comes at 13000.
            std::erase_if(m_recent_casts, [&](const CombatLine& cast) {
                return elapsed_ms(line.at_ms(), cast.at_ms()) >= k_recent_cast_ms;
            });
            m_recent_casts.push_back(line);
        }
        if (opened) {
            // The stored casts are added after the opening line, with their own earlier times, and
            // only to the player's statistics. Passing true is right because only lines with
            // source_is_me set are stored.
            for (const CombatLine& cast : m_recent_casts) {
                accumulate_me(m_combat_pull->record.stats.me, cast.fields(), cast.at_ms(), guid, true, coach);
            }
            m_recent_casts.clear();
        }
        // Runs after the death line has been counted. Later events on this GUID, such as a
        // lingering damage effect, can then neither open a pull nor keep one going.
        if (event == "UNIT_DIED" && m_combat_pull && fields.size() >= 6 &&
            m_combat_pull->killed_enemies.contains(fields[5])) {
            m_dead_guids.emplace_back(fields[5]);
            if (m_dead_guids.size() > k_dead_guid_limit) m_dead_guids.pop_front();
        }
    }
    if (advanced && !m_advanced_seen) m_advanced_seen = advanced;
}

std::optional<bool> PullSummarizer::combat_pull_step(const CombatLine& line, const OwnerOf& owner,
                                                     bool source_is_me, bool& opened) {
    const std::span<const std::string_view> fields = line.fields();
    std::optional<Enemy> enemy = find_enemy_in_event(fields);
    // The line still goes into the statistics of an open pull; it merely stops counting as enemy
    // activity.
    if (enemy && is_dead(enemy->guid)) enemy.reset();
    if (!m_combat_pull) {
        // No combat pull opens while an ended encounter waits out its grace time.
        if (m_ended_encounter || !enemy || !enemy->mine) return std::nullopt;
        std::string opener;
        if (enemy->we_attack) {
            opener = "engaged";
        } else if (is_ambush(fields)) {
            opener = "ambushed";
        } else {
            return std::nullopt;
        }
        m_combat_pull.emplace();
        m_combat_pull->record = new_combat_pull(line.at_ms(), m_zone_difficulty);
        m_combat_pull->record.stats.me.opener = std::move(opener);
        opened = true;
    }
    CombatPull& pull = *m_combat_pull;
    if (enemy) {
        pull.last_activity_ms = line.at_ms();
        if (std::ranges::find(pull.enemies, enemy->guid, &std::pair<std::string, std::string>::first) ==
            pull.enemies.end()) {
            pull.enemies.emplace_back(enemy->guid, enemy->name);
        }
        if (enemy->we_attack) add_to_total(pull.enemy_damage, enemy->guid, damage_amount(fields));
    }
    const std::optional<std::string_view> guid = m_my_guid ? std::optional<std::string_view>(*m_my_guid) : std::nullopt;
    const std::optional<bool> advanced = accumulate_pull(pull.record.stats, fields, line.at_ms(), owner);
    accumulate_me(pull.record.stats.me, fields, line.at_ms(), guid, source_is_me, coach_table());
    const std::string_view event = fields[0];
    // More than one of these events may report the same death. Only units already met as enemies
    // are entered, since finish_combat_pull sets killed when each enemy of the pull is found here.
    if (event == "SPELL_INSTAKILL" || event == "PARTY_KILL" || event == "UNIT_DIED") {
        const std::string_view target = field_at(fields, 5);
        if (std::ranges::find(pull.enemies, target, &std::pair<std::string, std::string>::first) != pull.enemies.end()) {
            pull.killed_enemies.emplace(target);
        }
    }
    return advanced;
}

bool PullSummarizer::is_dead(std::string_view guid) const {
    return std::ranges::find(m_dead_guids, guid) != m_dead_guids.end();
}

void PullSummarizer::close_ended_encounter(std::vector<PullSummary>& closed) {
    PullRecord record = std::move(*m_ended_encounter);
    m_ended_encounter.reset();
    keep(std::move(record), closed);
}

void PullSummarizer::close_combat_pull(std::vector<PullSummary>& closed) {
    CombatPull pull = std::move(*m_combat_pull);
    m_combat_pull.reset();
    keep(finish_combat_pull(std::move(pull), coach_table()), closed);
}

void PullSummarizer::keep(PullRecord record, std::vector<PullSummary>& closed) {
    if (!is_kept(record)) return;
    // Counted after the test above, so dropped pulls leave no gaps in the numbering.
    ++m_pull_count;
    PullSummary summary = build_pull_summary(record, m_unit_names);
    summary.pull_number = m_pull_count;
    closed.push_back(std::move(summary));
}

}  // namespace brimvale::combat
