/*
 * Declares plain data records that nest by value under Snapshot. Copying a snapshot therefore
 * copies the whole tree, which snapshot_fingerprint relies on when it clears the capture time in
 * its copy. Every record has memberwise equality, used by snapshot_changes to detect a difference,
 * and a json_record function whose table drives reading and writing. A new member needs an entry
 * in that table too: without one it still takes part in equality but is neither read nor written.
 */
#pragma once

// The record tree of one character's snapshot as the addon writes it. Members are the JSON keys
// in snake_case (`class` is `class_name`, `interface` is `interface_number`); each record's field
// table (records.cpp) gives its keys, declaration order, read defaults and write rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace brimvale::snapshot {

// Shortens the declarations below; each record returns a table typed to itself, so its entries can
// point at its members.
template <typename R>
using Table = json::RecordTable<R>;

// Realm and name, together with the snapshot's flavor, make up the snapshot key; changing either
// files the snapshots under another key.
struct Character {
    std::string name;
    std::string realm;
    std::optional<std::string> faction;
    std::optional<std::string> race;
    std::optional<std::string> class_name;
    std::optional<std::string> spec;
    // Printed by snapshot_changes as "level 10 -> 11"; a difference here also silences the XP
    // line.
    std::uint32_t level = 0;
    friend bool operator==(const Character&, const Character&) = default;
    static const Table<Character>& json_record();
};

// Signed 64-bit numbers throughout. snapshot_changes compares all three fields, but only between
// snapshots of equal level.
struct Xp {
    std::int64_t current = 0;
    std::int64_t max = 0;
    std::int64_t rested = 0;
    friend bool operator==(const Xp&, const Xp&) = default;
    static const Table<Xp>& json_record();
};

// Equality covers the sub-zone, map and position as well, so two zones with the same name can be
// unequal. The zone line of snapshot_changes therefore compares names, not whole records.
struct Zone {
    std::string zone;
    std::optional<std::string> sub_zone;
    std::optional<std::uint32_t> map_id;
    std::optional<double> x;
    std::optional<double> y;
    friend bool operator==(const Zone&, const Zone&) = default;
    static const Table<Zone>& json_record();
};

// Progress lives in these fields: a change of `have` from 3 to 4 makes the enclosing Quest
// unequal, which snapshot_changes reports as updated quest progress.
struct Objective {
    std::string text;
    std::optional<std::string> type;
    std::optional<std::int64_t> have;
    std::optional<std::int64_t> need;
    bool finished = false;
    friend bool operator==(const Objective&, const Objective&) = default;
    static const Table<Objective>& json_record();
};

// Map and coordinates are plain members because the table requires them, unlike in Zone, where
// they may be unset.
struct QuestWaypoint {
    std::uint32_t map_id = 0;
    std::optional<std::string> zone;
    double x = 0;
    double y = 0;
    bool turn_in = false;
    std::optional<std::string> text;
    friend bool operator==(const QuestWaypoint&, const QuestWaypoint&) = default;
    static const Table<QuestWaypoint>& json_record();
};

// The id identifies a quest when logs are compared; the other fields matter only once both logs
// hold the same ids.
struct Quest {
    std::uint32_t id = 0;
    std::string title;
    std::optional<std::int32_t> level;
    bool complete = false;
    std::vector<Objective> objectives;
    std::optional<std::uint32_t> map_id;
    std::optional<std::string> zone;
    std::optional<QuestWaypoint> waypoint;
    std::optional<std::string> excerpt;
    friend bool operator==(const Quest&, const Quest&) = default;
    static const Table<Quest>& json_record();
};

// Identified by name in snapshot_changes, which then compares the rank alone.
struct Profession {
    std::string name;
    std::int64_t rank = 0;
    std::int64_t max = 0;
    std::optional<std::string> category;
    bool is_profession = false;
    friend bool operator==(const Profession&, const Profession&) = default;
    static const Table<Profession>& json_record();
};

// The id may be unset, while the name is always read. Any field that differs is enough for the
// "reputation changed" line.
struct Reputation {
    std::optional<std::uint32_t> id;
    std::string name;
    std::int32_t standing = 0;
    std::int64_t value = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
    friend bool operator==(const Reputation&, const Reputation&) = default;
    static const Table<Reputation>& json_record();
};

// Holds no position in the bags, only the item and how many.
struct BagItem {
    std::uint32_t item_id = 0;
    std::uint32_t count = 0;
    friend bool operator==(const BagItem&, const BagItem&) = default;
    static const Table<BagItem>& json_record();
};

// Equality includes the optional id, but counting new flight paths looks at the name alone, so an
// id that appears later does not make a path new.
struct FlightPath {
    std::optional<std::uint32_t> id;
    std::string name;
    friend bool operator==(const FlightPath&, const FlightPath&) = default;
    static const Table<FlightPath>& json_record();
};

struct GearItem {
    std::string slot;
    std::uint32_t item_id = 0;
    std::optional<std::string> name;
    std::optional<std::uint32_t> ilvl;
    // Eight bits wide, so it can hold 0 to 255.
    std::optional<std::uint8_t> quality;
    std::optional<std::uint32_t> enchant_id;
    friend bool operator==(const GearItem&, const GearItem&) = default;
    static const Table<GearItem>& json_record();
};

// The table requires only the slot and the type; an unset optional differs from one holding 0 or
// an empty string.
struct ActionSlot {
    std::uint32_t slot = 0;
    std::string bar;
    std::uint32_t button = 0;
    std::string type;
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> spell_id;
    std::optional<std::string> name;
    std::optional<std::string> key;
    std::optional<std::string> key2;
    friend bool operator==(const ActionSlot&, const ActionSlot&) = default;
    static const Table<ActionSlot>& json_record();
};

struct ClickCast {
    std::uint32_t unbound_used = 0;
    std::uint32_t filled = 0;
    bool likely = false;
    bool clique = false;
    friend bool operator==(const ClickCast&, const ClickCast&) = default;
    static const Table<ClickCast>& json_record();
};

// Each member takes part in equality, down to the bindings in every slot, so changing one key is
// enough for snapshot_changes to report the bars.
struct ActionBars {
    std::vector<ActionSlot> slots;
    std::vector<std::string> bar_addons;
    ClickCast click_cast;
    friend bool operator==(const ActionBars&, const ActionBars&) = default;
    static const Table<ActionBars>& json_record();
};

struct Spell {
    std::int64_t id = 0;
    std::optional<std::string> name;
    friend bool operator==(const Spell&, const Spell&) = default;
    static const Table<Spell>& json_record();
};

// Both the member names and the JSON keys are single letters; the table maps them one to one.
struct XpSample {
    std::int64_t t = 0;
    std::uint32_t l = 0;
    std::int64_t x = 0;
    std::int64_t m = 0;
    std::int64_t r = 0;
    friend bool operator==(const XpSample&, const XpSample&) = default;
    static const Table<XpSample>& json_record();
};

struct Heirloom {
    std::string slot;
    std::int64_t item_id = 0;
    std::vector<std::int64_t> bonus_ids;
    std::optional<std::int64_t> upgrade_level;
    friend bool operator==(const Heirloom&, const Heirloom&) = default;
    static const Table<Heirloom>& json_record();
};

// Two present records are equal only if their raw JSON values are equal too, so json::Value must
// keep supporting ==.
struct Leveling {
    std::int64_t rested_xp = 0;
    bool resting = false;
    std::optional<std::uint32_t> max_level;
    std::optional<bool> xp_disabled;
    // Held whole, as the addon wrote them.
    std::optional<json::Value> rest_state;
    std::optional<json::Value> war_mode;
    std::optional<json::Value> chromie_time;
    std::optional<json::Value> party_sync;
    std::optional<json::Value> zone_levels;
    std::optional<json::Value> lfg;
    std::vector<Heirloom> heirlooms;
    friend bool operator==(const Leveling&, const Leveling&) = default;
    static const Table<Leveling>& json_record();
};

// Apart from the id everything may be unset, so an entry with a bare id is a valid record.
struct BookSpell {
    std::int64_t id = 0;
    std::optional<std::string> name;
    std::optional<std::uint32_t> rank;
    std::optional<std::uint32_t> level;
    std::optional<bool> general;
    friend bool operator==(const BookSpell&, const BookSpell&) = default;
    static const Table<BookSpell>& json_record();
};

struct Talents {
    std::optional<std::string> loadout;
    std::optional<std::string> hero_tree;
    friend bool operator==(const Talents&, const Talents&) = default;
    static const Table<Talents>& json_record();
};

// The two lists are not optional: an empty list also stands for a key that was missing.
struct Spellbook {
    std::vector<BookSpell> known;
    std::vector<BookSpell> future;
    std::optional<std::uint32_t> spec_id;
    std::optional<std::string> spec_name;
    std::optional<Talents> talents;
    friend bool operator==(const Spellbook&, const Spellbook&) = default;
    static const Table<Spellbook>& json_record();
};

// Both ends are signed 64-bit numbers, and nothing here or in the table enforces that `from` comes
// before `to`.
struct AssistRun {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::uint32_t casts = 0;
    friend bool operator==(const AssistRun&, const AssistRun&) = default;
    static const Table<AssistRun>& json_record();
};

// A missing rotation or usage reads as an empty list, while the optional fields keep "not given"
// apart from false or 0.
struct Assisted {
    std::optional<bool> available;
    std::optional<std::string> reason;
    std::optional<std::int64_t> action_spell_id;
    std::optional<bool> highlight;
    std::vector<BookSpell> rotation;
    std::vector<AssistRun> usage;
    friend bool operator==(const Assisted&, const Assisted&) = default;
    static const Table<Assisted>& json_record();
};

struct Snapshot {
    std::uint32_t schema_version = 0;
    // Set to 0 in the fingerprint's copy, so it does not affect the fingerprint, though it does
    // count in the equality of whole snapshots.
    std::int64_t captured_at = 0;
    std::string addon_version;
    std::uint32_t interface_number = 0;  // the key "interface"
    std::string flavor;
    std::optional<std::string> region;
    Character character;
    Xp xp;
    std::int64_t money = 0;
    // When unset, the zone line of snapshot_changes prints "?" in its place.
    std::optional<Zone> zone;
    std::optional<std::string> bind;
    // May arrive in any order and with repeats; snapshot_changes sorts and thins out copies before
    // counting.
    std::vector<std::uint32_t> completed_quests;
    std::vector<Quest> quest_log;
    std::vector<Profession> professions;
    std::vector<Reputation> reputations;
    std::vector<BagItem> bags;
    std::vector<FlightPath> flight_paths;
    std::vector<GearItem> gear;
    std::optional<double> average_item_level;
    // Unset is not equal to a present record with no slots, so going from one to the other counts
    // as a change.
    std::optional<ActionBars> action_bars;
    // A plain list, so unlike the action bars it cannot tell a missing key from an empty list.
    std::vector<Spell> spells;
    std::optional<Leveling> leveling;
    std::vector<XpSample> xp_history;
    std::optional<Spellbook> spellbook;
    std::optional<Assisted> assisted;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
    static const Table<Snapshot>& json_record();
};

}  // namespace brimvale::snapshot
