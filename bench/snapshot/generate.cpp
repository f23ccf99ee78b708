/*
 * Makes character records as JSON values and prints them as Lua source text. `generate_character`
 * fills one record from a `Generator` seeded for that character, so the same seed and quest count
 * repeat it. `generate_saved_variables` calls it with rising seeds and passes each record to
 * `append_lua`, which walks the value and writes nested tables through `append_table`. Within a
 * record, members draw from one random source in the order they are written, so moving a member
 * that draws changes the values after it.
 */
#include "generate.h"

#include <fmt/format.h>

#include <array>
#include <random>
#include <string_view>

#include "json/write.h"

namespace brimvale::snapshot::bench {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr std::array<std::string_view, 6> k_zones{"Elwynn Forest", "Westfall", "Duskwood",
                                                  "Stranglethorn Vale", "The Barrens", "Tanaris"};
// Each name covers 24 slots of `action_bars`, so its 96 slots need exactly these four.
constexpr std::array<std::string_view, 4> k_bars{"main", "right", "left", "bottom"};

// The random source for one character, with the builders of its larger parts. Braced lists
// evaluate their elements left to right, which keeps the order of draws fixed by the source text.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // Goes from 0 to 0.9999 and never reaches 1. The character's own position uses it as it is,
    // while quest waypoints scale it by 100.
    double fraction() { return pick(0, 9999) / 10000.0; }
    std::string_view zone() { return k_zones[static_cast<std::size_t>(pick(0, k_zones.size() - 1))]; }

    // Steps of at least 1 make the ids strictly rising and free of duplicates. The average step is
    // 10.5, so 8,000 quests reach ids of about 84,000.
    Array quests(std::size_t count) {
        Array list;
        int id = pick(1, 50);
        for (std::size_t i = 0; i < count; ++i) list.emplace_back(id += pick(1, 20));
        return list;
    }

    Value quest(int index) {
        Array objectives;
        // The limit is drawn again on each pass. The first pass always runs and a fifth never
        // does, so a quest has one to four objectives.
        for (int i = 0; i < pick(1, 4); ++i) {
            // Halving rounds down, so progress stays below the need and agrees with `finished`
            // being false: 7 gives 3/7, and 1 gives 0/1.
            const int need = pick(1, 12);
            objectives.emplace_back(Object{{"text", fmt::format("Slay gnolls in the hills: {}/{}", need / 2, need)},
                                           {"type", "monster"},
                                           {"have", need / 2},
                                           {"need", need},
                                           {"finished", false}});
        }
        return Object{{"id", 26000 + index * 7},
                      {"title", fmt::format("The Lost Caravan, part {}", index)},
                      {"level", pick(1, 70)},
                      {"complete", index % 3 == 0},
                      {"objectives", std::move(objectives)},
                      {"mapId", pick(1, 2400)},
                      {"zone", zone()},
                      {"waypoint", Object{{"mapId", pick(1, 2400)},
                                          {"zone", zone()},
                                          {"x", fraction() * 100},
                                          {"y", fraction() * 100},
                                          {"turnIn", false},
                                          {"text", "Speak with the quartermaster"}}},
                      {"excerpt", "The caravan never reached the crossroads; find out what became of it."}};
    }

    // Calls `make` with 0, 1, 2 and so on, in order, so items that draw numbers do so in list
    // order.
    Array list(std::size_t count, auto make) {
        Array items;
        for (std::size_t i = 0; i < count; ++i) items.push_back(make(static_cast<int>(i)));
        return items;
    }

    Value action_bars() {
        return Object{
            {"slots", list(96,
                           [&](int i) {
                               // Slots and buttons count from 1. For `i` = 30 this gives slot 31,
                               // bar `right` (30 / 24 = 1) and button 7; button numbers run from 1
                               // to 12 twice within a bar name.
                               return Object{{"slot", i + 1},
                                             {"bar", k_bars[static_cast<std::size_t>(i / 24)]},
                                             {"button", i % 12 + 1},
                                             {"type", "spell"},
                                             {"id", pick(100, 400000)},
                                             {"spellId", pick(100, 400000)},
                                             {"name", fmt::format("Holy Word {}", i)},
                                             {"key", fmt::format("{}", i % 10)},
                                             {"key2", fmt::format("SHIFT-{}", i % 10)}};
                           })},
            {"barAddons", Array{"Bartender4"}},
            {"clickCast", Object{{"unboundUsed", 3}, {"filled", 40}, {"likely", true}, {"clique", false}}}};
    }

    // Draws nothing, so an index gives the same spell wherever it is used: the rotation's 20
    // spells are also the first 20 known ones. Future spells start at index 500 to keep their ids,
    // from 1500, apart from the known 1000 to 1249.
    Value book_spell(int i) {
        return Object{{"id", 1000 + i}, {"name", fmt::format("Spell of the Dawn {}", i)}, {"rank", 1}, {"level", i % 70 + 1},
                      {"general", i % 5 == 0}};
    }

    Value leveling() {
        return Object{{"restedXp", pick(0, 50000)},
                      {"resting", false},
                      {"maxLevel", 80},
                      {"xpDisabled", false},
                      {"restState", Object{{"id", 1}, {"name", "Rested"}}},
                      {"warMode", Object{{"active", false}, {"desired", true}}},
                      {"lfg", Object{{"eligible", true}, {"queued", false}}},
                      {"heirlooms", list(6, [&](int i) {
                           return Object{{"slot", "NECK"}, {"itemId", 122660 + i}, {"bonusIds", Array{6654, 1}},
                                         {"upgradeLevel", 4}};
                       })}};
    }

private:
    std::mt19937 m_random;
};

// Escapes quotes and backslashes alone. A line break would go out raw and end a Lua string early,
// so strings put into the records must not hold any.
void append_lua_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// Declared ahead because values and tables call each other.
void append_lua(std::string& out, const Value& v, int depth);

// The caller has already written whatever stands before the opening brace, so just the entries and
// the closing brace are indented here. An empty array and an empty object come out as the same
// text.
void append_table(std::string& out, const Value& v, int depth) {
    out += "{\r\n";
    if (v.is_array()) {
        int index = 0;
        for (const Value& item : v.as_array()) {
            indent(out, depth + 1);
            append_lua(out, item, depth + 1);
            // The comma must come before the index, as a Lua comment runs to the end of the line.
            // Counting starts at 1, as Lua's does.
            fmt::format_to(std::back_inserter(out), ", -- [{}]\r\n", ++index);
        }
    } else {
        for (const auto& [key, item] : v.as_object()) {
            indent(out, depth + 1);
            out += '[';
            append_lua_string(out, key);
            out += "] = ";
            append_lua(out, item, depth + 1);
            out += ",\r\n";
        }
    }
    indent(out, depth);
    out += '}';
}

// `depth` is the indent of the line on which the value starts; it matters for tables and is
// ignored for the rest.
void append_lua(std::string& out, const Value& v, int depth) {
    switch (v.kind()) {
        case Value::Kind::String: append_lua_string(out, v.as_string()); return;
        case Value::Kind::Array:
        case Value::Kind::Object: append_table(out, v, depth); return;
        // Scalars read the same in both languages.
        default: json::write_compact(out, v); return;
    }
}

}  // namespace

// `quests` sets the length of one list, but each id takes a draw, so another count also changes
// the random values that follow that list. Those before it, such as level and money, stay the same
// for a seed.
Value generate_character(unsigned seed, std::size_t quests) {
    Generator g(seed);
    const std::string name = fmt::format("Hero{}", seed);
    return Object{
        {"schemaVersion", 1},
        {"capturedAt", 1700000000 + static_cast<int>(seed)},
        {"addonVersion", "0.4.0"},
        {"interface", 110002},
        {"flavor", seed % 4 == 0 ? "classic-era" : "retail"},
        {"region", "EU"},
        {"character", Object{{"name", name}, {"realm", fmt::format("Realm{}", seed % 7)}, {"faction", "Alliance"},
                             {"race", "Dwarf"}, {"class", "PRIEST"}, {"spec", "Holy"}, {"level", g.pick(1, 80)}}},
        {"xp", Object{{"current", g.pick(0, 100000)}, {"max", 225105}, {"rested", g.pick(0, 50000)}}},
        {"money", g.pick(0, 100000000)},
        {"zone", Object{{"zone", g.zone()}, {"subZone", "Goldshire"}, {"mapId", 37}, {"x", g.fraction()}, {"y", g.fraction()}}},
        {"bind", "Goldshire"},
        {"completedQuests", g.quests(quests)},
        {"questLog", g.list(25, [&](int i) { return g.quest(i); })},
        {"professions", g.list(4, [&](int i) {
             return Object{{"name", fmt::format("Profession {}", i)}, {"rank", g.pick(1, 300)}, {"max", 300},
                           {"category", "Professions"}, {"isProfession", true}};
         })},
        {"reputations", g.list(60, [&](int i) {
             // Standing and value are drawn apart from each other, so they need not match.
             return Object{{"id", 60 + i}, {"name", fmt::format("Faction {}", i)}, {"standing", g.pick(1, 8)},
                           {"value", g.pick(-3000, 42000)}, {"min", 0}, {"max", 42000}};
         })},
        {"bags", g.list(120, [&](int) { return Object{{"itemId", g.pick(1, 230000)}, {"count", g.pick(1, 200)}}; })},
        {"flightPaths", g.list(40, [&](int i) { return Object{{"id", i}, {"name", fmt::format("Flight Master {}", i)}}; })},
        {"gear", g.list(19, [&](int i) {
             return Object{{"slot", fmt::format("SLOT{}", i)}, {"itemId", g.pick(1, 230000)},
                           {"name", fmt::format("Vestments of the Dawn {}", i)}, {"ilvl", g.pick(1, 640)},
                           {"quality", 4}, {"enchantId", 7331}};
         })},
        {"averageItemLevel", 612.5},
        {"actionBars", g.action_bars()},
        {"spells", g.list(200, [&](int i) { return Object{{"id", 2000 + i}, {"name", fmt::format("Smite {}", i)}}; })},
        {"leveling", g.leveling()},
        {"xpHistory", g.list(120, [&](int i) {
             // One point a minute with 100 more experience each time: the last, `i` = 119, has
             // 11,900 of 225,105 and lies before `capturedAt`.
             return Object{{"t", 1699990000 + i * 60}, {"l", 60}, {"x", i * 100}, {"m", 225105}, {"r", 0}};
         })},
        {"spellbook", Object{{"known", g.list(250, [&](int i) { return g.book_spell(i); })},
                             {"future", g.list(40, [&](int i) { return g.book_spell(500 + i); })},
                             {"specId", 257},
                             {"specName", "Holy"},
                             {"talents", Object{{"loadout", "Raid"}, {"heroTree", "Oracle"}}}}},
        {"assisted", Object{{"available", true},
                            {"reason", "ok"},
                            {"actionSpellId", 585},
                            {"highlight", false},
                            {"rotation", g.list(20, [&](int i) { return g.book_spell(i); })},
                            {"usage", g.list(30, [&](int i) {
                                 // Each span lasts 60 seconds and starts 600 after the one before,
                                 // so spans don't overlap.
                                 return Object{{"from", 1699990000 + i * 600}, {"to", 1699990060 + i * 600},
                                               {"casts", g.pick(1, 40)}};
                             })}}},
    };
}

std::string generate_saved_variables(std::size_t bytes) {
    std::string out;
    // The extra room is for the last character, which begins below `bytes` and ends beyond it.
    out.reserve(bytes + (1 << 20));
    out += "\r\nBrimvaleDB = {\r\n\t[\"chars\"] = {\r\n";
    // Length is tested before a character and not within one, so the text ends on a whole entry.
    // If `bytes` is no more than the opening text, the character table stays empty.
    for (unsigned seed = 1; out.size() < bytes; ++seed) {
        // The remainder is taken before the sum, giving 2,000 to 7,999 quests: seed 1 has 2,037,
        // and seed 163 wraps round to 2,031.
        const Value character = generate_character(seed, 2000 + seed * 37 % 6000);
        // The key repeats the name and realm that `generate_character` derives from the seed, so
        // the two formulas must change together. Seed 8 gives `Hero8-Realm1`.
        fmt::format_to(std::back_inserter(out), "\t\t[\"Hero{}-Realm{}\"] = ", seed, seed % 7);
        // Depth 2 matches the two tabs written before the key, so the closing brace lines up with
        // it.
        append_lua(out, character, 2);
        out += ",\r\n";
    }
    // Closes the character table, adds a small settings table beside it and closes the outer
    // table.
    out += "\t},\r\n\t[\"settings\"] = {\r\n\t\t[\"minimap\"] = false,\r\n\t},\r\n}\r\n";
    return out;
}

}  // namespace brimvale::snapshot::bench
