/*
 * Defines, for each snapshot record, the table that ties JSON keys to members and says what
 * happens when a value is missing or empty. The generic JSON code reads and writes records through
 * these tables, so no record has parsing code of its own. Each table is a function-local static,
 * built on the first call and shared by reference from then on. The order of the entries matters:
 * in the array form of a record, element i belongs to entry i, so moving or inserting an entry
 * shifts the meaning of existing arrays.
 */
#include "snapshot/records.h"

namespace brimvale::snapshot {

namespace {

using json::field;
// Required fields fail the read when missing; Default fields may be missing in both the object and
// the array form.
constexpr auto Required = json::Missing::Required;
constexpr auto Default = json::Missing::Default;
// Optional, left empty when the key is missing, but needed in the array form.
constexpr auto Absent = json::Missing::Absent;
// Optional with a default: may also be missing at the end of an array.
constexpr auto DefaultAbsent = json::Missing::DefaultAbsent;
// The write rule for an empty value: Null keeps the key and writes null, Omitted leaves the key
// out. Changing a rule changes the written text, and with it the snapshot's fingerprint.
constexpr auto Omitted = json::Written::Omitted;
constexpr auto Null = json::Written::Null;

}  // namespace

// The spec may be missing from an object, but in the array form its default is no help: the
// required level comes after it, so an array of six elements still fails.
const Table<Character>& Character::json_record() {
    static const Table<Character> table("Character", {
        field<&Character::name>("name", Required),
        field<&Character::realm>("realm", Required),
        field<&Character::faction>("faction", Absent, Null),
        field<&Character::race>("race", Absent, Null),
        field<&Character::class_name>("class", Absent, Null),
        field<&Character::spec>("spec", DefaultAbsent, Omitted),
        field<&Character::level>("level", Required),
    });
    return table;
}

// All three are required once an "xp" value is present. Snapshot gives the whole record a default,
// so leaving "xp" out is accepted while {"current": 5} is not.
const Table<Xp>& Xp::json_record() {
    static const Table<Xp> table("Xp", {
        field<&Xp::current>("current", Required),
        field<&Xp::max>("max", Required),
        field<&Xp::rested>("rested", Required),
    });
    return table;
}

// An object needs only its "zone" key. The array form needs all five elements, since Absent fields
// have no default there: an array with just the name fails at "subZone".
const Table<Zone>& Zone::json_record() {
    static const Table<Zone> table("Zone", {
        field<&Zone::zone>("zone", Required),
        field<&Zone::sub_zone>("subZone", Absent, Null),
        field<&Zone::map_id>("mapId", Absent, Null),
        field<&Zone::x>("x", Absent, Null),
        field<&Zone::y>("y", Absent, Null),
    });
    return table;
}

// Only the last entry has an array default, so an array needs at least four elements, with null
// standing for an absent type or count.
const Table<Objective>& Objective::json_record() {
    static const Table<Objective> table("Objective", {
        field<&Objective::text>("text", Required),
        field<&Objective::type>("type", Absent, Null),
        field<&Objective::have>("have", Absent, Null),
        field<&Objective::need>("need", Absent, Null),
        field<&Objective::finished>("finished", Default),
    });
    return table;
}

// Four array elements are enough here: "mapId", "zone", "x" and "y". The zone is written as null
// when empty, whereas an empty text is left out.
const Table<QuestWaypoint>& QuestWaypoint::json_record() {
    static const Table<QuestWaypoint> table("QuestWaypoint", {
        field<&QuestWaypoint::map_id>("mapId", Required),
        field<&QuestWaypoint::zone>("zone", Absent, Null),
        field<&QuestWaypoint::x>("x", Required),
        field<&QuestWaypoint::y>("y", Required),
        field<&QuestWaypoint::turn_in>("turnIn", Default),
        field<&QuestWaypoint::text>("text", DefaultAbsent, Omitted),
    });
    return table;
}

// Everything after "level" has a default, so an array may stop after three elements, and an object
// needs only "id" and "title". "objectives" then reads as an empty list.
const Table<Quest>& Quest::json_record() {
    static const Table<Quest> table("Quest", {
        field<&Quest::id>("id", Required),
        field<&Quest::title>("title", Required),
        field<&Quest::level>("level", Absent, Null),
        field<&Quest::complete>("complete", Default),
        field<&Quest::objectives>("objectives", Default),
        field<&Quest::map_id>("mapId", DefaultAbsent, Omitted),
        field<&Quest::zone>("zone", DefaultAbsent, Omitted),
        field<&Quest::waypoint>("waypoint", DefaultAbsent, Omitted),
        field<&Quest::excerpt>("excerpt", DefaultAbsent, Omitted),
    });
    return table;
}

// An array needs its first four elements, with null for no category. A missing "isProfession"
// reads as false, the same as an explicit false.
const Table<Profession>& Profession::json_record() {
    static const Table<Profession> table("Profession", {
        field<&Profession::name>("name", Required),
        field<&Profession::rank>("rank", Required),
        field<&Profession::max>("max", Required),
        field<&Profession::category>("category", Absent, Null),
        field<&Profession::is_profession>("isProfession", Default),
    });
    return table;
}

// The optional id comes first, so an array must still hold null in that place when there is none;
// dropping the element would move the name into the id's position. All six elements are needed.
const Table<Reputation>& Reputation::json_record() {
    static const Table<Reputation> table("Reputation", {
        field<&Reputation::id>("id", Absent, Null),
        field<&Reputation::name>("name", Required),
        field<&Reputation::standing>("standing", Required),
        field<&Reputation::value>("value", Required),
        field<&Reputation::min>("min", Required),
        field<&Reputation::max>("max", Required),
    });
    return table;
}

// No defaults: an item with either number missing fails to read instead of counting as zero.
const Table<BagItem>& BagItem::json_record() {
    static const Table<BagItem> table("BagItem", {
        field<&BagItem::item_id>("itemId", Required),
        field<&BagItem::count>("count", Required),
    });
    return table;
}

// As with reputations, the leading id needs its place in an array, with null for none. The name is
// required, and snapshot_changes matches flight paths by it.
const Table<FlightPath>& FlightPath::json_record() {
    static const Table<FlightPath> table("FlightPath", {
        field<&FlightPath::id>("id", Absent, Null),
        field<&FlightPath::name>("name", Required),
    });
    return table;
}

// The first five elements are needed in an array; only "enchantId" may be left off its end. In an
// object the slot and the item id suffice.
const Table<GearItem>& GearItem::json_record() {
    static const Table<GearItem> table("GearItem", {
        field<&GearItem::slot>("slot", Required),
        field<&GearItem::item_id>("itemId", Required),
        field<&GearItem::name>("name", Absent, Null),
        field<&GearItem::ilvl>("ilvl", Absent, Null),
        field<&GearItem::quality>("quality", Absent, Null),
        field<&GearItem::enchant_id>("enchantId", DefaultAbsent, Omitted),
    });
    return table;
}

// "type" is required but stands fourth, after two entries with defaults, so an array needs at
// least four elements even though an object needs only "slot" and "type". The entries after it are
// optional, and empty ones are not written.
const Table<ActionSlot>& ActionSlot::json_record() {
    static const Table<ActionSlot> table("ActionSlot", {
        field<&ActionSlot::slot>("slot", Required),
        field<&ActionSlot::bar>("bar", Default),
        field<&ActionSlot::button>("button", Default),
        field<&ActionSlot::type>("type", Required),
        field<&ActionSlot::id>("id", DefaultAbsent, Omitted),
        field<&ActionSlot::spell_id>("spellId", DefaultAbsent, Omitted),
        field<&ActionSlot::name>("name", DefaultAbsent, Omitted),
        field<&ActionSlot::key>("key", DefaultAbsent, Omitted),
        field<&ActionSlot::key2>("key2", DefaultAbsent, Omitted),
    });
    return table;
}

// Each entry has a default, so an empty object or array reads as zero counts and false flags.
const Table<ClickCast>& ClickCast::json_record() {
    static const Table<ClickCast> table("ClickCast", {
        field<&ClickCast::unbound_used>("unboundUsed", Default),
        field<&ClickCast::filled>("filled", Default),
        field<&ClickCast::likely>("likely", Default),
        field<&ClickCast::clique>("clique", Default),
    });
    return table;
}

// An empty object is valid here. "clickCast" then becomes a record of zeros and false, since the
// member is not an optional and cannot express absence.
const Table<ActionBars>& ActionBars::json_record() {
    static const Table<ActionBars> table("ActionBars", {
        field<&ActionBars::slots>("slots", Default),
        field<&ActionBars::bar_addons>("barAddons", Default),
        field<&ActionBars::click_cast>("clickCast", Default),
    });
    return table;
}

// Only the id is needed, so [5] and {"id": 5} read as the same spell without a name.
const Table<Spell>& Spell::json_record() {
    static const Table<Spell> table("Spell", {
        field<&Spell::id>("id", Required),
        field<&Spell::name>("name", DefaultAbsent, Omitted),
    });
    return table;
}

// Keys are matched byte for byte, so these one-letter names must stay lowercase. "r" alone may be
// missing, which gives 0.
const Table<XpSample>& XpSample::json_record() {
    static const Table<XpSample> table("XpSample", {
        field<&XpSample::t>("t", Required),
        field<&XpSample::l>("l", Required),
        field<&XpSample::x>("x", Required),
        field<&XpSample::m>("m", Required),
        field<&XpSample::r>("r", Default),
    });
    return table;
}

// Two elements suffice in an array. Missing bonus ids read as an empty list, while a missing
// upgrade level stays distinct from level 0.
const Table<Heirloom>& Heirloom::json_record() {
    static const Table<Heirloom> table("Heirloom", {
        field<&Heirloom::slot>("slot", Required),
        field<&Heirloom::item_id>("itemId", Required),
        field<&Heirloom::bonus_ids>("bonusIds", Default),
        field<&Heirloom::upgrade_level>("upgradeLevel", DefaultAbsent, Omitted),
    });
    return table;
}

// Nothing is required, so an empty object reads as a present record with zero, false, empty lists
// and unset optionals. The entries from "restState" to "lfg" hold raw JSON values, so no record
// table checks what is inside them.
const Table<Leveling>& Leveling::json_record() {
    static const Table<Leveling> table("Leveling", {
        field<&Leveling::rested_xp>("restedXp", Default),
        field<&Leveling::resting>("resting", Default),
        field<&Leveling::max_level>("maxLevel", DefaultAbsent, Omitted),
        field<&Leveling::xp_disabled>("xpDisabled", DefaultAbsent, Omitted),
        field<&Leveling::rest_state>("restState", DefaultAbsent, Omitted),
        field<&Leveling::war_mode>("warMode", DefaultAbsent, Omitted),
        field<&Leveling::chromie_time>("chromieTime", DefaultAbsent, Omitted),
        field<&Leveling::party_sync>("partySync", DefaultAbsent, Omitted),
        field<&Leveling::zone_levels>("zoneLevels", DefaultAbsent, Omitted),
        field<&Leveling::lfg>("lfg", DefaultAbsent, Omitted),
        field<&Leveling::heirlooms>("heirlooms", Default),
    });
    return table;
}

// Serves three lists: known and future spells in Spellbook and the rotation in Assisted. A change
// to a key or rule here affects all of them.
const Table<BookSpell>& BookSpell::json_record() {
    static const Table<BookSpell> table("BookSpell", {
        field<&BookSpell::id>("id", Required),
        field<&BookSpell::name>("name", DefaultAbsent, Omitted),
        field<&BookSpell::rank>("rank", DefaultAbsent, Omitted),
        field<&BookSpell::level>("level", DefaultAbsent, Omitted),
        field<&BookSpell::general>("general", DefaultAbsent, Omitted),
    });
    return table;
}

// An empty object gives a present Talents with both fields unset, which does not compare equal to
// a Spellbook without talents.
const Table<Talents>& Talents::json_record() {
    static const Table<Talents> table("Talents", {
        field<&Talents::loadout>("loadout", DefaultAbsent, Omitted),
        field<&Talents::hero_tree>("heroTree", DefaultAbsent, Omitted),
    });
    return table;
}

// Both lists default to empty, so a missing "known" cannot be told from an empty one after
// reading. The three later fields do keep absence apart from a value.
const Table<Spellbook>& Spellbook::json_record() {
    static const Table<Spellbook> table("Spellbook", {
        field<&Spellbook::known>("known", Default),
        field<&Spellbook::future>("future", Default),
        field<&Spellbook::spec_id>("specId", DefaultAbsent, Omitted),
        field<&Spellbook::spec_name>("specName", DefaultAbsent, Omitted),
        field<&Spellbook::talents>("talents", DefaultAbsent, Omitted),
    });
    return table;
}

// Both ends of the run are required; only the cast count may be missing, and then it is 0.
const Table<AssistRun>& AssistRun::json_record() {
    static const Table<AssistRun> table("AssistRun", {
        field<&AssistRun::from>("from", Required),
        field<&AssistRun::to>("to", Required),
        field<&AssistRun::casts>("casts", Default),
    });
    return table;
}

// Unset and false are kept apart for "available" and "highlight": a missing key leaves the
// optional empty, and an empty one is left out again when written.
const Table<Assisted>& Assisted::json_record() {
    static const Table<Assisted> table("Assisted", {
        field<&Assisted::available>("available", DefaultAbsent, Omitted),
        field<&Assisted::reason>("reason", DefaultAbsent, Omitted),
        field<&Assisted::action_spell_id>("actionSpellId", DefaultAbsent, Omitted),
        field<&Assisted::highlight>("highlight", DefaultAbsent, Omitted),
        field<&Assisted::rotation>("rotation", Default),
        field<&Assisted::usage>("usage", Default),
    });
    return table;
}

// An object needs "capturedAt", "flavor" and "character". An array needs at least eleven elements,
// up to "bind", the last entry without an array default. Unlike the Absent fields of the other
// records, "region", "zone" and "bind" are left out when empty, not written as null. "spells" and
// "xpHistory" are lists that are left out when empty, so an entry without Omitted would add its
// key to the text of a snapshot lacking it, and so change its fingerprint.
const Table<Snapshot>& Snapshot::json_record() {
    static const Table<Snapshot> table("Snapshot", {
        field<&Snapshot::schema_version>("schemaVersion", Default),
        field<&Snapshot::captured_at>("capturedAt", Required),
        field<&Snapshot::addon_version>("addonVersion", Default),
        field<&Snapshot::interface_number>("interface", Default),
        field<&Snapshot::flavor>("flavor", Required),
        field<&Snapshot::region>("region", Absent, Omitted),
        field<&Snapshot::character>("character", Required),
        field<&Snapshot::xp>("xp", Default),
        field<&Snapshot::money>("money", Default),
        field<&Snapshot::zone>("zone", Absent, Omitted),
        field<&Snapshot::bind>("bind", Absent, Omitted),
        field<&Snapshot::completed_quests>("completedQuests", Default),
        field<&Snapshot::quest_log>("questLog", Default),
        field<&Snapshot::professions>("professions", Default),
        field<&Snapshot::reputations>("reputations", Default),
        field<&Snapshot::bags>("bags", Default),
        field<&Snapshot::flight_paths>("flightPaths", Default),
        field<&Snapshot::gear>("gear", Default),
        field<&Snapshot::average_item_level>("averageItemLevel", DefaultAbsent, Omitted),
        field<&Snapshot::action_bars>("actionBars", DefaultAbsent, Omitted),
        field<&Snapshot::spells>("spells", Default, Omitted),
        field<&Snapshot::leveling>("leveling", DefaultAbsent, Omitted),
        field<&Snapshot::xp_history>("xpHistory", Default, Omitted),
        field<&Snapshot::spellbook>("spellbook", DefaultAbsent, Omitted),
        field<&Snapshot::assisted>("assisted", DefaultAbsent, Omitted),
    });
    return table;
}

}  // namespace brimvale::snapshot
