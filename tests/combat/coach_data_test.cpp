/*
 * Checks the table of coaching data built into the program, the name matchers that search it, and
 * the JSON reader that produces such a table. The first tests go through coach_table(), one shared
 * instance that must come out the same for all threads. The later ones hand their own texts to
 * read_coach_data, which returns either a whole table or an error message ending in a line and
 * column. Those messages are compared word for word, so rewording one in the reader means changing
 * it here too.
 */
#include "combat/coach_data.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/thread.h"

namespace brimvale::combat {
namespace {

TEST(CoachData, EmbeddedTableHoldsItsRows) {
    // The exact byte count of the embedded text, so an edit that changes its length must change
    // this number, and one that adds or drops rows must change the counts below.
    EXPECT_EQ(embedded_coach_json().size(), 1975u);
    const CoachData& table = coach_table();
    ASSERT_EQ(table.consumables.size(), 6u);
    EXPECT_EQ(table.consumables[0].contains, "Healthstone");
    EXPECT_EQ(table.consumables[3].kind, "potion");
    EXPECT_EQ(table.defensives.size(), 65u);
    EXPECT_EQ(table.off_gcd.size(), 17u);
    EXPECT_EQ(table.dummy_names, std::vector<std::string>{"Dummy"});
    EXPECT_EQ(table.defensives.front(), "Ice Block");
    EXPECT_EQ(table.defensives.back(), "Zephyr");
    EXPECT_EQ(table.off_gcd.back(), "Shoot");
}

TEST(CoachData, Matchers) {
    const CoachData& table = coach_table();
    struct Case {
        std::string name;
        std::optional<std::string_view> consumable;
        bool defensive;
        bool off_gcd;
    };
    // The three lookups compare differently. A consumable matches by a case-sensitive part of the
    // name, so "Tempered Potion" is a potion while "Demonic healthstone" is nothing, and a healing
    // potion yields its own kind rather than the plain one. Defensives and off_gcd need the whole
    // name exactly: a trailing space, a word in front or an added "s" misses.
    const std::vector<Case> cases = {
        {"Algari Healing Potion", "healthPotion", false, false},
        {"Algari Mana Potion", "manaPotion", false, false},
        {"Tempered Potion", "potion", false, false},
        {"Healthstone", "healthstone", false, false},
        {"Demonic healthstone", std::nullopt, false, false},
        {"Flask of Alchemical Chaos", "flask", false, false},
        {"Phial of Truesight", "phial", false, false},
        {"Ice Block", std::nullopt, true, false},
        {"ice block", std::nullopt, false, false},
        {"Ice Block ", std::nullopt, false, false},
        {"Greater Ice Block", std::nullopt, false, false},
        {"Auto Shot", std::nullopt, false, true},
        {"Shoot", std::nullopt, false, true},
        {"Kick", std::nullopt, false, true},
        {"Kicks", std::nullopt, false, false},
        {"", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(consumable_kind(table, c.name), c.consumable) << c.name;
        EXPECT_EQ(is_defensive(table, c.name), c.defensive) << c.name;
        EXPECT_EQ(is_off_gcd(table, c.name), c.off_gcd) << c.name;
    }
    // Here the word may stand anywhere in the name and in any mix of case.
    for (const std::string name : {"Training Dummy", "DUMMY", "dummy of doom", "Cleave Training dUmMy"}) {
        EXPECT_TRUE(is_dummy_name(table, name)) << name;
    }
    // Only A to Z fold: a dotted capital I is another byte sequence.
    for (const std::string name : {"Dumm", "Boar", "", "D\xC3\x9CMMY"}) EXPECT_FALSE(is_dummy_name(table, name)) << name;
}

TEST(CoachData, LoadsOnceForAllThreads) {
    // Each thread writes only its own slot and the vector never grows, so no lock is needed; the
    // joins come before the slots are read. One distinct address means that all eight calls got
    // the same table.
    std::vector<const CoachData*> seen(8);
    std::vector<base::Thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &coach_table(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), 1u);
}

TEST(CoachData, ReaderSkipsUnknownKeysAndReportsErrors) {
    // Unknown keys are passed over at the top level and inside a consumable, and blanks after the
    // closing brace are accepted, whereas other text there is an error, as the last case below
    // shows.
    const auto read = read_coach_data(
        R"({"_note": 1, "extra": [1], "consumables": [{"contains": "A", "kind": "a", "x": 0}],)"
        R"( "defensives": [], "off_gcd": ["B"], "dummy_names": []} )"
        "\r\n\t");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->consumables.size(), 1u);
    EXPECT_EQ(read->consumables[0].kind, "a");
    EXPECT_EQ(read->off_gcd, std::vector<std::string>{"B"});

    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"consumables": [], "defensives": [], "off_gcd": []})", "missing field `dummy_names` at line 1 column 53"},
        {R"({"consumables": [], "consumables": []})", "duplicate field `consumables` at line 1 column 35"},
        {R"({"consumables": [], "defensives": [1], "off_gcd": [], "dummy_names": []})",
         "invalid type: integer `1`, expected a string at line 1 column 36"},
        {R"({"consumables": [], "defensives": [], "off_gcd": [], "dummy_names": []} x)",
         "trailing characters at line 1 column 73"},
    };
    // The first error ends the read, and no partly filled table comes back.
    for (const Case& c : cases) {
        const auto failed = read_coach_data(c.text);
        ASSERT_FALSE(failed.has_value()) << c.text;
        EXPECT_EQ(failed.error(), c.error);
    }
}

TEST(CoachData, ReaderTakesTheArrayFormsAtAnyLevel) {
    // Array elements stand for the fields in a fixed order: consumables, defensives, off_gcd,
    // dummy_names, and within a consumable contains, then kind. Both forms may mix in one list,
    // and the object form may name its keys in any order.
    const auto read = read_coach_data(R"([[["Healthstone", "healthstone"], {"kind": "potion", "contains": "Potion"}],)"
                                      R"( ["Ice Block"], [], ["Dummy"]])");
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->consumables.size(), 2u);
    EXPECT_EQ(read->consumables[0].contains, "Healthstone");
    EXPECT_EQ(read->consumables[0].kind, "healthstone");
    EXPECT_EQ(read->consumables[1].kind, "potion");
    EXPECT_EQ(read->defensives, std::vector<std::string>{"Ice Block"});
    EXPECT_TRUE(read->off_gcd.empty());
    EXPECT_EQ(read->dummy_names, std::vector<std::string>{"Dummy"});

    struct Case {
        std::string text;
        std::string error;
    };
    // Too few elements are reported one column past the closing bracket, so "[]" fails at column
    // 3. An extra element is reported where it starts, as trailing characters: the fifth list of
    // "[[], [], [], [], []]" begins at column 18.
    const std::vector<Case> cases = {
        {"[[], [], []]", "invalid length 3, expected struct CoachData with 4 elements at line 1 column 13"},
        {"[]", "invalid length 0, expected struct CoachData with 4 elements at line 1 column 3"},
        {R"({"consumables": [["Flask"]], "defensives": [], "off_gcd": [], "dummy_names": []})",
         "invalid length 1, expected struct Consumable with 2 elements at line 1 column 27"},
        {R"([[["Flask", "flask", "more"]], [], [], []])", "trailing characters at line 1 column 22"},
        {"[[], [], [], [], []]", "trailing characters at line 1 column 18"},
        {"[[], [], [1], []]", "invalid type: integer `1`, expected a string at line 1 column 11"},
        {"5", "invalid type: integer `5`, expected struct CoachData at line 1 column 1"},
    };
    for (const Case& c : cases) {
        const auto failed = read_coach_data(c.text);
        ASSERT_FALSE(failed.has_value()) << c.text;
        EXPECT_EQ(failed.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace brimvale::combat
