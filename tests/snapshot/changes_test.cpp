/*
 * Checks the lines that snapshot_changes writes for two snapshots of a character, and the single
 * line it writes when there is no earlier one. Both sides of a case start from the same filled-in
 * snapshot, and an edit function per side then makes them differ, so the lines that come out must
 * stem from those edits. The table holds edits that should stay silent as well as those that
 * should be reported. Results are compared as whole lists, so a surplus line or a wrong order
 * fails too.
 */
#include "snapshot/changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sample.h"

namespace brimvale::snapshot {
namespace {

using Lines = std::vector<std::string>;
using Change = std::function<void(Snapshot&)>;

// Two entries in the quest log, reputations and bags let a case reverse them and get a real
// difference; a reversed list of one would equal the old one. Changing a value here shifts
// expected text in the table, such as the 75 in "Mining 75 -> 80".
Snapshot base() {
    Snapshot s = testing::minimal_snapshot();
    s.character.class_name = "Priest";
    s.xp = {100, 1000, 50};
    s.money = 500;
    s.zone = Zone{.zone = "Elwynn Forest", .sub_zone = "Goldshire"};
    s.bind = "Goldshire";
    // A new list of 1, 2, 3, 3 against these ids yields +2: 2 is known, 3 counts once, and the
    // lost 9 is not reported.
    s.completed_quests = {2, 9};
    s.quest_log = {Quest{.id = 1, .title = "One", .objectives = {Objective{.text = "Wolves", .have = 1, .need = 5}}},
                   Quest{.id = 2, .title = "Two"}};
    s.professions = {Profession{.name = "Mining", .rank = 75, .max = 150}};
    s.reputations = {Reputation{.id = 72, .name = "Stormwind"}, Reputation{.id = 47, .name = "Ironforge"}};
    s.bags = {BagItem{6948, 1}, BagItem{2589, 20}};
    s.flight_paths = {FlightPath{.id = 2, .name = "Stormwind"}};
    s.gear = {GearItem{.slot = "HEAD", .item_id = 1}};
    s.spells = {Spell{585, "Smite"}};
    return s;
}

template <typename T>
void reverse(std::vector<T>& items) {
    std::ranges::reverse(items);
}

// One row of the table: the edits for the older and the newer side, and the exact lines expected
// in order. An empty list means the edits must go unreported.
struct ChangeCase {
    std::string name;
    Change old_change;
    Change new_change;
    Lines lines;
};

const Change none = [](Snapshot&) {};

std::vector<ChangeCase> cases() {
    return {
        {"identical", none, none, {}},
        {"unwatched fields only", none,
         [](Snapshot& s) {
             s.captured_at += 60;
             s.addon_version = "0.5.0";
             s.average_item_level = 612.5;
             // The zone line goes by the zone's name, so a move within Elwynn Forest gives none.
             s.zone->sub_zone = "Northshire";
             s.character.class_name = "Mage";
             s.leveling = Leveling{.rested_xp = 5};
         },
         {}},
        {"level up hides xp", none,
         [](Snapshot& s) {
             // The xp below differs from the base as well, yet the level line stands alone: a
             // level change suppresses "xp changed".
             s.character.level = 11;
             s.xp = {0, 1200, 0};
         },
         {"level 10 -> 11"}},
        {"xp alone", none, [](Snapshot& s) { s.xp.rested = 0; }, {"xp changed"}},
        {"zone appears", [](Snapshot& s) { s.zone.reset(); }, none, {"zone ? -> Elwynn Forest"}},
        {"zone goes", none, [](Snapshot& s) { s.zone.reset(); }, {"zone Elwynn Forest -> ?"}},
        {"completed quests count distinct new ids", none, [](Snapshot& s) { s.completed_quests = {1, 2, 3, 3}; },
         {"+2 completed quests"}},
        {"completed quests only lost", none, [](Snapshot& s) { s.completed_quests = {9}; }, {}},
        {"one quest replaced another", none, [](Snapshot& s) { s.quest_log[1].id = 3; }, {"quest log 2 -> 2 quests"}},
        {"quest added", none, [](Snapshot& s) { s.quest_log.push_back(Quest{.id = 3, .title = "Three"}); },
         {"quest log 2 -> 3 quests"}},
        {"repeated quest id keeps the id set", none,
         [](Snapshot& s) { s.quest_log.push_back(Quest{.id = 1, .title = "Again"}); }, {"quest progress updated"}},
        {"quest progress", none, [](Snapshot& s) { s.quest_log[0].objectives[0].have = 2; }, {"quest progress updated"}},
        {"quests reordered", none, [](Snapshot& s) { reverse(s.quest_log); }, {"quest progress updated"}},
        {"professions re-ranked and learned", none,
         [](Snapshot& s) {
             s.professions[0].rank = 80;
             s.professions.push_back(Profession{.name = "Herbalism", .rank = 1});
         },
         {"Mining 75 -> 80", "learned Herbalism"}},
        {"negative rank", none, [](Snapshot& s) { s.professions[0].rank = -1; }, {"Mining 75 -> -1"}},
        {"profession max or loss", none,
         [](Snapshot& s) {
             // Rank stays at 75; a new maximum or category alone is not reported.
             s.professions[0].max = 225;
             s.professions[0].category = "Gathering";
         },
         {}},
        {"profession dropped", none, [](Snapshot& s) { s.professions.clear(); }, {}},
        {"reputations reordered", none, [](Snapshot& s) { reverse(s.reputations); }, {"reputation changed"}},
        {"money", none, [](Snapshot& s) { s.money = 0; }, {"money changed"}},
        {"bags reordered", none, [](Snapshot& s) { reverse(s.bags); }, {"bags changed"}},
        {"flight paths counted by new names", none,
         [](Snapshot& s) {
             // Paths are matched by name but not merged: both Ironforge entries are new and count
             // as 2, while Stormwind with its new id 99 is still known.
             s.flight_paths.push_back(FlightPath{.id = 3, .name = "Ironforge"});
             s.flight_paths.push_back(FlightPath{.id = 4, .name = "Ironforge"});
             s.flight_paths[0].id = 99;
         },
         {"+2 flight paths"}},
        {"flight paths from none", [](Snapshot& s) { s.flight_paths.clear(); }, none, {"+1 flight paths"}},
        {"flight paths reordered or lost", [](Snapshot& s) { s.flight_paths.push_back(FlightPath{.name = "Goldshire"}); },
         [](Snapshot& s) { s.flight_paths = {FlightPath{.name = "Goldshire"}}; }, {}},
        {"spec appears", none, [](Snapshot& s) { s.character.spec = "Holy"; }, {"gear or spec changed"}},
        {"gear", none, [](Snapshot& s) { s.gear[0].enchant_id = 7; }, {"gear or spec changed"}},
        {"action bars on one side", none, [](Snapshot& s) { s.action_bars = ActionBars{}; },
         {"action bars, key bindings or spells changed"}},
        {"click cast", [](Snapshot& s) { s.action_bars = ActionBars{}; },
         [](Snapshot& s) { s.action_bars = ActionBars{.click_cast = {.clique = true}}; },
         {"action bars, key bindings or spells changed"}},
        {"spells", none, [](Snapshot& s) { s.spells[0].name.reset(); }, {"action bars, key bindings or spells changed"}},
        {"bind goes", none, [](Snapshot& s) { s.bind.reset(); }, {"hearthstone location changed"}},
        {"everything in table order", none,
         [](Snapshot& s) {
             // The edits run from the last expected line up to the first, which shows that the
             // order of the output does not follow the order of the edits.
             s.bind = "Ironforge";
             s.spells.clear();
             s.gear.clear();
             s.flight_paths.push_back(FlightPath{.name = "Ironforge"});
             // Gives no line of its own, since the level changes too.
             s.xp.current = 5;
             s.bags.clear();
             s.money = 1;
             s.reputations.clear();
             // Profession lines follow the newer list, so Herbalism comes before Mining although
             // Mining was already known.
             s.professions = {Profession{.name = "Herbalism"}, Profession{.name = "Mining", .rank = 76}};
             s.quest_log.clear();
             s.completed_quests.push_back(10);
             s.zone->zone = "Westfall";
             s.character.level = 12;
         },
         {"level 10 -> 12", "zone Elwynn Forest -> Westfall", "+1 completed quests", "quest log 2 -> 0 quests",
          "learned Herbalism", "Mining 75 -> 76", "reputation changed", "money changed", "bags changed",
          "+1 flight paths", "gear or spec changed", "action bars, key bindings or spells changed",
          "hearthstone location changed"}},
    };
}

TEST(SnapshotChanges, LinesForEachPairOfSnapshots) {
    for (const ChangeCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's edits cannot reach the next.
        Snapshot old_s = base();
        Snapshot new_s = base();
        c.old_change(old_s);
        c.new_change(new_s);
        EXPECT_EQ(snapshot_changes(old_s, new_s), c.lines);
    }
}

// With nothing to compare against, the line sums up the new snapshot; a class that is not set is
// written as "?".
TEST(SnapshotChanges, WithoutAPreviousSnapshotOneLineAnnouncesTheCharacter) {
    Snapshot fresh = testing::minimal_snapshot();
    fresh.character.level = 1;
    EXPECT_EQ(snapshot_changes(std::nullopt, fresh), Lines{"new character: level 1 ?, 0 completed quests"});
    // Stored entries are counted, repeats included.
    Snapshot known = base();
    known.completed_quests = {4, 4, 7};
    EXPECT_EQ(snapshot_changes(std::nullopt, known), Lines{"new character: level 10 Priest, 3 completed quests"});
}

}  // namespace
}  // namespace brimvale::snapshot
