#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brimvale::combat {

/// Hashing that lets text-keyed tables be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

/// Totals per key in the order the keys were first added (later sorts break ties by it).
using NameTotals = std::vector<std::pair<std::string, double>>;

/// Adds `value` to the total of `key`, appending the key when it is new.
void add_to_total(NameTotals& totals, std::string_view key, double value);
/// The total of `key`, 0 when it is absent.
[[nodiscard]] double total_of(const NameTotals& totals, std::string_view key);

/// A damage event on a player that carried an overkill of 0 or more.
struct LethalHit {
    std::string spell_id;
    std::string spell_name;
    std::string source_name;
    double amount = 0;
    double overkill = 0;
    friend bool operator==(const LethalHit&, const LethalHit&) = default;
};

/// One death of a player.
struct PullDeath {
    std::string name;
    std::optional<LethalHit> killing_blow;
    std::int64_t at_ms = 0;
};

/// An enemy cast that the group should interrupt.
struct TrackedCast {
    std::string caster_guid;
    std::string spell_id;
    std::string spell_name;
    std::int64_t at_ms = 0;
    bool interrupted = false;
};

/// The spells of one encounter: damage that counts as avoidable, casts to interrupt.
struct SpellSets {
    TextSet avoidable;
    TextSet tracked;
};

/// Spell sets per encounter id text.
using EncounterSpellSets = TextMap<SpellSets>;

/// Copies of the sets stored for `encounter_id`, or two empty sets.
[[nodiscard]] SpellSets spell_sets_for_encounter(const EncounterSpellSets& table, std::string_view encounter_id);

/// What is known of the player alone during one pull.
struct MyStats {
    std::optional<std::string> my_guid;
    std::optional<double> min_hp_pct;
    std::optional<std::int64_t> died_at;
    /// (start ms, end ms) per counted cast.
    std::vector<std::pair<std::int64_t, std::int64_t>> casts;
    std::vector<std::int64_t> swings;
    NameTotals damage_taken;
    NameTotals damage_taken_hits;
    /// (spell name, ms).
    std::vector<std::pair<std::string, std::int64_t>> defensives;
    struct ConsumableUse {
        std::string spell;
        std::string kind;
        std::int64_t at_ms = 0;
    };
    std::vector<ConsumableUse> consumables;
    std::vector<std::string> interrupted_spells;
    std::vector<std::string> group_guids;
    /// Spell id -> time of the latest unmatched cast start.
    TextMap<std::int64_t> cast_starts;
    /// "engaged" or "ambushed", set when a combat pull opens.
    std::optional<std::string> opener;
    bool player_seen = false;
};

/// What is known about all units of one pull.
struct PullStats {
    /// (current, maximum) hit points of the last damaged non-player spell target.
    std::optional<std::pair<double, double>> boss_health;
    MyStats me;
    NameTotals damage_done;
    NameTotals healing_done;
    NameTotals avoidable_damage;
    NameTotals avoidable_hits;
    NameTotals interrupt_counts;
    std::vector<PullDeath> deaths;
    std::vector<TrackedCast> tracked_casts;
    TextMap<LethalHit> last_lethal_hits;
    TextSet avoidable_spells;
    TextSet tracked_spells;
};

/// One open or closed pull of either kind.
struct PullRecord {
    std::optional<std::int64_t> ended_at_ms;
    std::optional<double> duration_ms;
    PullStats stats;
    std::string label;
    std::vector<std::string> targets;
    /// "boss", "open_world", "trash" or "dummy".
    std::string kind;
    std::int64_t encounter_id = 0;
    std::int64_t difficulty = 0;
    std::int64_t group_size = 0;
    std::int64_t started_at_ms = 0;
    bool killed = false;
};

class UnitTexts;

/// The owner lookup of one line: a unit GUID to the GUID of the unit that owns it (a pet's or
/// guardian's owner), or to itself when no owner is known.
struct OwnerOf {
    std::optional<std::string_view> my_guid;
    std::string_view source_guid;
    /// The source is the player's own non-player unit by its flags.
    bool source_is_my_unit = false;
    const UnitTexts* pet_owners = nullptr;

    [[nodiscard]] std::string_view operator()(std::string_view guid) const;
};

}  // namespace brimvale::combat
