#pragma once

#include "combat/line.h"
#include "combat/pull.h"
#include "combat/summary.h"
#include "combat/unit_names.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale::combat {

struct CoachData;

/// The hostile side of a damage or miss event; views into the line's fields.
struct Enemy {
    std::string_view guid;
    std::string_view name;
    /// The friendly side is the player or the player's own unit.
    bool mine = false;
    /// The friendly side is the source and the enemy the destination.
    bool we_attack = false;
};

/// The enemy of a damage or miss event between the group and a hostile or neutral unit.
[[nodiscard]] std::optional<Enemy> find_enemy_in_event(std::span<const std::string_view> fields);

/// The owner lookup for one line: the line's source counts as the player's own unit when it is
/// not a player and its flags say it is mine.
[[nodiscard]] OwnerOf owner_of(std::span<const std::string_view> fields, const std::optional<std::string>& my_guid,
                               const UnitTexts& pet_owners);

/// A pull opened outside encounters by contact with hostile units.
struct CombatPull {
    PullRecord record;
    /// (GUID, name) per enemy, in order of first contact.
    std::vector<std::pair<std::string, std::string>> enemies;
    /// Damage by the group per enemy GUID.
    NameTotals enemy_damage;
    TextSet killed_enemies;
    std::int64_t last_activity_ms = 0;
};

/// Completes a combat pull's record: its end, whether every enemy died, its targets, label,
/// kind and group size.
[[nodiscard]] PullRecord finish_combat_pull(CombatPull pull, const CoachData& coach);

/// Cuts the combat log into pulls, line by line, and summarizes each kept one. Knows no clock:
/// every time is a line's log time. A line whose time steps back closes what waits for time to
/// pass (the ended encounter, the combat pull) as a new log would, and counts as the time the
/// player was last seen.
class PullSummarizer {
public:
    explicit PullSummarizer(EncounterSpellSets spell_sets = {});

    /// Feeds one raw line; an unreadable line changes nothing. Returns the summaries of the
    /// pulls this line closed (zero to two, the ended encounter's first).
    [[nodiscard]] std::vector<PullSummary> feed_line(std::string_view text);
    /// The same for a line already parsed.
    [[nodiscard]] std::vector<PullSummary> feed_line(const CombatLine& line);
    /// Closes the ended encounter and the combat pull; an encounter in progress stays open.
    [[nodiscard]] std::vector<PullSummary> flush();

    /// Log time without contact after which a combat pull closes (7000 unless set).
    void set_idle_ms(std::int64_t idle_ms) { m_idle_ms = idle_ms; }
    [[nodiscard]] std::int64_t idle_ms() const { return m_idle_ms; }

    [[nodiscard]] bool has_encounter() const { return m_encounter.has_value(); }
    [[nodiscard]] bool has_ended_encounter() const { return m_ended_encounter.has_value(); }
    [[nodiscard]] bool has_combat_pull() const { return m_combat_pull.has_value(); }
    /// Whether spell damage lines carry the advanced-logging block; absent until one was seen in a pull.
    [[nodiscard]] std::optional<bool> advanced_seen() const { return m_advanced_seen; }
    [[nodiscard]] std::uint32_t pull_count() const { return m_pull_count; }
    [[nodiscard]] const std::optional<std::string>& my_guid() const { return m_my_guid; }
    /// The owner GUID of each summoned or owned unit seen since the log's last version line.
    [[nodiscard]] const UnitTexts& pet_owners() const { return m_pet_owners; }

private:
    void remember_names(const CombatLine& line);
    bool identify_player(const CombatLine& line);
    void handle_event(const CombatLine& line);
    void handle_unit_event(const CombatLine& line);
    std::optional<bool> combat_pull_step(const CombatLine& line, const OwnerOf& owner_of, bool source_is_me,
                                         bool& opened);
    void close_ended_encounter(std::vector<PullSummary>& closed);
    void close_combat_pull(std::vector<PullSummary>& closed);
    void keep(PullRecord record, std::vector<PullSummary>& closed);
    [[nodiscard]] bool is_dead(std::string_view guid) const;

    std::optional<PullRecord> m_encounter;
    std::optional<PullRecord> m_ended_encounter;
    std::optional<CombatPull> m_combat_pull;
    std::deque<std::string> m_dead_guids;
    std::vector<CombatLine> m_recent_casts;
    std::optional<std::string> m_my_guid;
    std::int64_t m_my_guid_seen_ms = 0;
    EncounterSpellSets m_spell_sets;
    /// Bounded as the names are: every summon (a totem, a guardian) is a new GUID.
    UnitTexts m_pet_owners;
    UnitNames m_unit_names;
    std::int64_t m_zone_difficulty = 0;
    std::int64_t m_idle_ms = 7000;
    std::uint32_t m_pull_count = 0;
    std::optional<bool> m_advanced_seen;
    std::optional<std::int64_t> m_last_line_ms;
};

}  // namespace brimvale::combat
