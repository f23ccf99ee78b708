/*
 * Pins the limits of snapshot validation at their edges, the order of its checks and the exact
 * messages. limits() gives a table of setters, each of which puts a value of a chosen size into a
 * minimal snapshot, and the first test runs every setter at its limit and one past it. The helpers
 * build elements that pass by themselves, so a failure comes from the one thing a setter changes.
 * The other tests cover identity and level, then which message is given when more than one check
 * could fail.
 */
#include "snapshot/validate.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sample.h"

namespace brimvale::snapshot {
namespace {

using testing::minimal_snapshot;

// Plain ASCII, so the byte count and the character count agree; the two-byte case has its own
// entry among the identity checks.
std::string text(std::size_t bytes) { return std::string(bytes, 'a'); }

std::string error_of(const Snapshot& s) {
    auto result = validate_snapshot(s);
    return result ? "" : result.error();
}

Quest quest() {
    Quest q;
    q.id = 1;
    q.title = "Quest";
    return q;
}

ActionSlot action_slot() {
    ActionSlot slot;
    slot.slot = 1;
    slot.bar = "main";
    slot.type = "spell";
    return slot;
}

GearItem gear_item() {
    GearItem g;
    g.slot = "HEAD";
    return g;
}

// Makes n equal copies, so repeated elements must pass in the lists it fills up to their limits.
// With no item given, T cannot be deduced and is named in the call, as in many<BagItem>(600).
template <typename T>
std::vector<T> many(std::size_t n, T item = {}) {
    return std::vector<T>(n, item);
}

// The ids rise from 1, so n of 3 gives 1, 2, 3. No id repeats and none is 0.
std::vector<std::uint32_t> distinct_ids(std::size_t n) {
    std::vector<std::uint32_t> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint32_t>(i + 1);
    return ids;
}

// One limit: `set` with `limit` passes, with `limit + 1` fails with `message`.
struct Limit {
    std::string name;
    std::size_t limit;
    // Takes the size to reach: bytes for a text, elements for a list, and for level the number
    // itself.
    std::function<void(Snapshot&, std::size_t)> set;
    std::string message;
};

// One message serves many limits, so it does not tell which text was too long; the test names the
// limit in its trace. It also covers some counts, such as 21 objectives or 9 bar addons.
const std::string k_texts = "quest, gear, action bar or spell text too long";
const std::string k_book_texts = "spellbook text too long";
const std::string k_assisted_texts = "assisted text too long";

// Gives the message for one entry too many, the case the table tests: counts("bags", 600) is "bags
// has 601 entries (max 600)".
std::string counts(std::string_view list, std::size_t limit) {
    return fmt::format("{} has {} entries (max {})", list, limit + 1, limit);
}

std::vector<Limit> limits() {
    // Turns a change to one quest into a setter for a whole snapshot: the result builds a good
    // quest, changes it and makes it the entire quest log. The change is captured by value because
    // the returned lambda is kept in the table after this call has ended. The three wrappers below
    // work the same way.
    const auto in_quest = [](auto change) {
        return [change](Snapshot& s, std::size_t n) {
            Quest q = quest();
            change(q, n);
            s.quest_log = {q};
        };
    };
    const auto in_slot = [](auto change) {
        return [change](Snapshot& s, std::size_t n) {
            ActionSlot slot = action_slot();
            change(slot, n);
            s.action_bars = ActionBars{.slots = {slot}};
        };
    };
    // Starts from an empty spellbook, which is why the list not being tested shows as 0, as in
    // "spellbook has 301/0 entries".
    const auto in_book = [](auto change) {
        return [change](Snapshot& s, std::size_t n) {
            Spellbook book;
            change(book, n);
            s.spellbook = book;
        };
    };
    const auto in_assisted = [](auto change) {
        return [change](Snapshot& s, std::size_t n) {
            Assisted a;
            change(a, n);
            s.assisted = a;
        };
    };
    // Setters that use this capture it by copy with [=], since they run after limits() has
    // returned and a reference to it would dangle.
    const auto book_spell = [](std::size_t n) { return BookSpell{.id = 1, .name = text(n)}; };
    return {
        {"name", 64, [](Snapshot& s, std::size_t n) { s.character.name = text(n); },
         "character name, realm or flavor too long"},
        {"realm", 64, [](Snapshot& s, std::size_t n) { s.character.realm = text(n); },
         "character name, realm or flavor too long"},
        {"flavor", 32, [](Snapshot& s, std::size_t n) { s.flavor = text(n); }, "character name, realm or flavor too long"},
        {"level", 100, [](Snapshot& s, std::size_t n) { s.character.level = static_cast<std::uint32_t>(n); },
         "level 101 out of range"},

        {"completedQuests", 30000, [](Snapshot& s, std::size_t n) { s.completed_quests = distinct_ids(n); },
         counts("completedQuests", 30000)},
        {"questLog", 50, [](Snapshot& s, std::size_t n) { s.quest_log = many(n, quest()); }, counts("questLog", 50)},
        {"professions", 40, [](Snapshot& s, std::size_t n) { s.professions = many<Profession>(n); },
         counts("professions", 40)},
        {"reputations", 300, [](Snapshot& s, std::size_t n) { s.reputations = many<Reputation>(n); },
         counts("reputations", 300)},
        {"bags", 600, [](Snapshot& s, std::size_t n) { s.bags = many<BagItem>(n); }, counts("bags", 600)},
        {"flightPaths", 300, [](Snapshot& s, std::size_t n) { s.flight_paths = many<FlightPath>(n); },
         counts("flightPaths", 300)},
        {"gear", 19, [](Snapshot& s, std::size_t n) { s.gear = many(n, gear_item()); }, counts("gear", 19)},
        {"actionBars.slots", 96,
         [](Snapshot& s, std::size_t n) { s.action_bars = ActionBars{.slots = many(n, action_slot())}; },
         counts("actionBars.slots", 96)},
        {"spells", 300, [](Snapshot& s, std::size_t n) { s.spells = many<Spell>(n); }, counts("spells", 300)},
        {"xpHistory", 120, [](Snapshot& s, std::size_t n) { s.xp_history = many<XpSample>(n); },
         counts("xpHistory", 120)},
        {"leveling.heirlooms", 19,
         [](Snapshot& s, std::size_t n) { s.leveling = Leveling{.heirlooms = many<Heirloom>(n)}; },
         counts("leveling.heirlooms", 19)},

        {"quest title", 200, in_quest([](Quest& q, std::size_t n) { q.title = text(n); }), k_texts},
        {"quest objectives", 20, in_quest([](Quest& q, std::size_t n) { q.objectives = many<Objective>(n); }), k_texts},
        {"objective text", 200, in_quest([](Quest& q, std::size_t n) { q.objectives = {Objective{.text = text(n)}}; }),
         k_texts},
        {"quest excerpt", 200, in_quest([](Quest& q, std::size_t n) { q.excerpt = text(n); }), k_texts},
        {"quest zone", 100, in_quest([](Quest& q, std::size_t n) { q.zone = text(n); }), k_texts},
        {"waypoint zone", 100, in_quest([](Quest& q, std::size_t n) { q.waypoint = QuestWaypoint{.zone = text(n)}; }),
         k_texts},
        {"waypoint text", 100, in_quest([](Quest& q, std::size_t n) { q.waypoint = QuestWaypoint{.text = text(n)}; }),
         k_texts},
        {"gear slot", 16, [](Snapshot& s, std::size_t n) { s.gear = {GearItem{.slot = text(n)}}; }, k_texts},
        {"gear name", 200, [](Snapshot& s, std::size_t n) { s.gear = {GearItem{.slot = "HEAD", .name = text(n)}}; },
         k_texts},
        {"barAddons", 8, [](Snapshot& s, std::size_t n) { s.action_bars = ActionBars{.bar_addons = many<std::string>(n)}; },
         k_texts},
        {"slot bar", 16, in_slot([](ActionSlot& a, std::size_t n) { a.bar = text(n); }), k_texts},
        {"slot type", 16, in_slot([](ActionSlot& a, std::size_t n) { a.type = text(n); }), k_texts},
        {"slot name", 100, in_slot([](ActionSlot& a, std::size_t n) { a.name = text(n); }), k_texts},
        {"slot key", 32, in_slot([](ActionSlot& a, std::size_t n) { a.key = text(n); }), k_texts},
        {"slot key2", 32, in_slot([](ActionSlot& a, std::size_t n) { a.key2 = text(n); }), k_texts},
        {"spell name", 100, [](Snapshot& s, std::size_t n) { s.spells = {Spell{.id = 1, .name = text(n)}}; }, k_texts},

        {"known spells", 300, in_book([](Spellbook& b, std::size_t n) { b.known = many<BookSpell>(n); }),
         "spellbook has 301/0 entries (max 300/100)"},
        {"future spells", 100, in_book([](Spellbook& b, std::size_t n) { b.future = many<BookSpell>(n); }),
         "spellbook has 0/101 entries (max 300/100)"},
        {"loadout", 60, in_book([](Spellbook& b, std::size_t n) { b.talents = Talents{.loadout = text(n)}; }),
         k_book_texts},
        {"hero tree", 60, in_book([](Spellbook& b, std::size_t n) { b.talents = Talents{.hero_tree = text(n)}; }),
         k_book_texts},
        {"known name", 100, in_book([=](Spellbook& b, std::size_t n) { b.known = {book_spell(n)}; }), k_book_texts},
        {"future name", 100, in_book([=](Spellbook& b, std::size_t n) { b.future = {book_spell(n)}; }), k_book_texts},
        {"spec name", 40, in_book([](Spellbook& b, std::size_t n) { b.spec_name = text(n); }), k_book_texts},

        {"rotation", 40, in_assisted([](Assisted& a, std::size_t n) { a.rotation = many<BookSpell>(n); }),
         "assisted has 41 rotation spells / 0 runs (max 40/60)"},
        {"usage", 60, in_assisted([](Assisted& a, std::size_t n) { a.usage = many<AssistRun>(n); }),
         "assisted has 0 rotation spells / 61 runs (max 40/60)"},
        {"reason", 120, in_assisted([](Assisted& a, std::size_t n) { a.reason = text(n); }), k_assisted_texts},
        {"rotation name", 100, in_assisted([=](Assisted& a, std::size_t n) { a.rotation = {book_spell(n)}; }),
         k_assisted_texts},
    };
}

TEST(ValidateSnapshot, EachLimitLetsItsValuePassAndFailsOnePastIt) {
    ASSERT_EQ(error_of(minimal_snapshot()), "");
    for (const Limit& limit : limits()) {
        SCOPED_TRACE(limit.name);
        Snapshot at = minimal_snapshot();
        limit.set(at, limit.limit);
        EXPECT_EQ(error_of(at), "");
        // Starts over from a new snapshot, so the value at the limit leaves nothing behind. For
        // gear, 19 items pass above, and 20 here give "gear has 20 entries (max 19)".
        Snapshot past = minimal_snapshot();
        limit.set(past, limit.limit + 1);
        EXPECT_EQ(error_of(past), limit.message);
    }
}

TEST(ValidateSnapshot, IdentityAndLevelChecks) {
    struct Case {
        std::string name;
        std::function<void(Snapshot&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty name", [](Snapshot& s) { s.character.name.clear(); }, "character name and realm are required"},
        {"empty realm before every later test",
         [](Snapshot& s) {
             // Three rules are broken here: no realm, 700 bag items where 600 are allowed, and
             // level 0. Only the identity message is expected, so that check has to come before
             // the count and level checks.
             s.character.realm.clear();
             s.bags = many<BagItem>(700);
             s.character.level = 0;
         },
         "character name and realm are required"},
        {"spaces are not empty", [](Snapshot& s) { s.character.realm = " "; }, ""},
        {"empty flavor", [](Snapshot& s) { s.flavor.clear(); }, ""},
        {"name counted in bytes", [](Snapshot& s) { s.character.name = [] {
             std::string name;
             // Each pair of bytes is one character in UTF-8. 33 of them make 66 bytes, past the
             // limit of 64, while a count of characters would let 33 through.
             for (int i = 0; i < 33; ++i) name += "\xc3\xa9";
             return name;
         }(); },
         "character name, realm or flavor too long"},
        {"level 0", [](Snapshot& s) { s.character.level = 0; }, "level 0 out of range"},
        {"level 1", [](Snapshot& s) { s.character.level = 1; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s = minimal_snapshot();
        c.change(s);
        EXPECT_EQ(error_of(s), c.message);
    }
}

TEST(ValidateSnapshot, TheFirstFailingTestInOrderIsReported) {
    Snapshot counts_first = minimal_snapshot();
    // 51 quests and 700 bag items are both over their limits, and the quest log count is reported,
    // so its check comes first.
    counts_first.quest_log = many(51, quest());
    counts_first.bags = many<BagItem>(700);
    EXPECT_EQ(error_of(counts_first), "questLog has 51 entries (max 50)");

    Snapshot texts_before_spellbook = minimal_snapshot();
    texts_before_spellbook.quest_log = {quest()};
    // A 201-byte title breaks the limit of 200 while the spellbook breaks its own count of 300.
    // The text message wins, so quest texts are checked before the spellbook.
    texts_before_spellbook.quest_log[0].title = text(201);
    texts_before_spellbook.spellbook = Spellbook{.known = many<BookSpell>(301)};
    EXPECT_EQ(error_of(texts_before_spellbook), k_texts);

    Snapshot both_spellbook_counts = minimal_snapshot();
    // Only the known list is over; 100 future spells are just allowed. The message shows both
    // counts anyway, so the number to look for is the one above its maximum.
    both_spellbook_counts.spellbook = Spellbook{.known = many<BookSpell>(301), .future = many<BookSpell>(100)};
    EXPECT_EQ(error_of(both_spellbook_counts), "spellbook has 301/100 entries (max 300/100)");

    Snapshot assisted = minimal_snapshot();
    // The 3 runs are well within 60, yet the message gives them beside the 41 spells that break
    // the limit of 40.
    assisted.assisted = Assisted{.rotation = many<BookSpell>(41), .usage = many<AssistRun>(3)};
    EXPECT_EQ(error_of(assisted), "assisted has 41 rotation spells / 3 runs (max 40/60)");
}

}  // namespace
}  // namespace brimvale::snapshot
