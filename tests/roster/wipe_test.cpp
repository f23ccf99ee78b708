/*
 * Checks how a list of deaths is condensed into a wipe analysis: the first death, up to five
 * deaths by mechanics, and the time at which a healer died early. build_wipe_analysis does the
 * selection, and its result is then written in two ways, directly as text and as a JSON value. The
 * cases compare the direct text exactly and use the value form as a cross-check.
 */
#include "roster/wipe.h"

#include "json/write.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace brimvale::roster {
namespace {

using combat::DeathRow;
using combat::KillingBlow;

// The spell's name is derived from its id, so id "9" shows up as "Spell 9" in the expected text.
DeathRow by_spell(std::string name, double at, std::string spell_id, std::string source = "E.D.N.A.") {
    return {std::move(name), at, KillingBlow{"Spell " + spell_id, spell_id, std::move(source), 1000, 10}};
}
DeathRow by_melee(std::string name, double at) { return {std::move(name), at, KillingBlow{"Melee", "melee", "E.D.N.A.", 900, 5}}; }
DeathRow unexplained(std::string name, double at) { return {std::move(name), at, std::nullopt}; }

// An empty analysis is written as the word null, which the case without deaths relies on.
std::string text_of(const std::optional<WipeAnalysis>& analysis) {
    std::string out;
    write_wipe_analysis(out, analysis);
    return out;
}

TEST(WipeAnalysis, TellsCausesFirstDeathMechanicsAndHealer) {
    struct Case {
        std::string what;
        std::vector<DeathRow> deaths;
        combat::TextSet avoidable;
        std::vector<std::string> healers;
        std::string text;
    };
    // In the seven-death case the avoidable F (2.0) and C (5.0) lead although G died first, then
    // G, E and D fill up with the earliest abilities; B and A are left out. A healer's death
    // counts within the first half, rounded up: two of four deaths, three of five, one of one. In
    // the last case B at -0.0 ranks ahead of A at 0.0, and N, whose time is not a number, comes
    // last and so outside the first two.
    const std::vector<Case> cases = {
        {"no deaths", {}, {}, {"Hea"}, "null"},
        {"one melee death of a healer",
         {by_melee("Hea", 12.5)},
         {},
         {"Hea"},
         R"({"deaths":1,"firstDeath":{"n":"Hea","at":12.5,"spell":"Melee","src":"E.D.N.A.","cause":"melee"},)"
         R"("mechanicDeaths":[],"healerDiedAt":12.5})"},
        {"unknown cause, a source written nil, no healers",
         {unexplained("A", 3.0), by_spell("B", 1.0, "77", "nil")},
         {},
         {},
         R"({"deaths":2,"firstDeath":{"n":"B","at":1.0,"spell":"Spell 77","cause":"ability"},)"
         R"("mechanicDeaths":[{"n":"B","at":1.0,"spell":"Spell 77","cause":"ability"}]})"},
        {"seven spell deaths, two avoidable: those first, then the three earliest abilities",
         {by_spell("A", 7, "1"), by_spell("B", 6, "2"), by_spell("C", 5, "9"), by_spell("D", 4, "3"),
          by_spell("E", 3, "4"), by_spell("F", 2, "9"), by_spell("G", 1, "5")},
         {"9"},
         {"Z"},
         R"({"deaths":7,"firstDeath":{"n":"G","at":1.0,"spell":"Spell 5","src":"E.D.N.A.","cause":"ability"},)"
         R"("mechanicDeaths":[)"
         R"({"n":"F","at":2.0,"spell":"Spell 9","src":"E.D.N.A.","cause":"avoidable"},)"
         R"({"n":"C","at":5.0,"spell":"Spell 9","src":"E.D.N.A.","cause":"avoidable"},)"
         R"({"n":"G","at":1.0,"spell":"Spell 5","src":"E.D.N.A.","cause":"ability"},)"
         R"({"n":"E","at":3.0,"spell":"Spell 4","src":"E.D.N.A.","cause":"ability"},)"
         R"({"n":"D","at":4.0,"spell":"Spell 3","src":"E.D.N.A.","cause":"ability"}]})"},
        {"four deaths, the healer third: only the first two count",
         {unexplained("A", 1), unexplained("B", 2), unexplained("Hea", 3), unexplained("C", 4)},
         {},
         {"Hea"},
         R"({"deaths":4,"firstDeath":{"n":"A","at":1.0,"cause":"unknown"},"mechanicDeaths":[]})"},
        {"five deaths, the healer third",
         {unexplained("A", 1), unexplained("B", 2), unexplained("Hea", 3), unexplained("C", 4), unexplained("D", 5)},
         {},
         {"Other", "Hea"},
         R"({"deaths":5,"firstDeath":{"n":"A","at":1.0,"cause":"unknown"},"mechanicDeaths":[],"healerDiedAt":3.0})"},
        {"equal times keep the summary's order; not-a-number last",
         {unexplained("N", std::numeric_limits<double>::quiet_NaN()), unexplained("A", 0.0), unexplained("B", -0.0),
          unexplained("C", 0.0)},
         {},
         {"N"},
         R"({"deaths":4,"firstDeath":{"n":"B","at":-0.0,"cause":"unknown"},"mechanicDeaths":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto analysis = build_wipe_analysis(c.deaths, c.avoidable, c.healers);
        EXPECT_EQ(text_of(analysis), c.text);
        // The two forms order their keys differently, so their texts can't be compared directly.
        // Equal lengths still reveal a key that one form leaves out or a number that it writes at
        // another length.
        EXPECT_EQ(json::write_compact(wipe_analysis_to_value(analysis), json::FloatStyle::BareExponent).size(),
                  c.text.size());
    }
}

TEST(WipeAnalysis, DeathCauses) {
    const combat::TextSet avoidable = {"9"};
    EXPECT_EQ(death_cause(std::nullopt, avoidable), "unknown");
    EXPECT_EQ(death_cause(KillingBlow{"Melee", "melee", "X", 1, 0}, avoidable), "melee");
    // The melee test comes before the avoidable set, so listing "melee" there changes nothing.
    EXPECT_EQ(death_cause(KillingBlow{"Melee", "melee", "X", 1, 0}, {"melee"}), "melee");
    EXPECT_EQ(death_cause(KillingBlow{"Fire", "9", "X", 1, 0}, avoidable), "avoidable");
    EXPECT_EQ(death_cause(KillingBlow{"Fire", "9", "X", 1, 0}, {}), "ability");
    // Ids match as a whole: "90" is not covered by "9".
    EXPECT_EQ(death_cause(KillingBlow{"Fire", "90", "X", 1, 0}, avoidable), "ability");
}

TEST(WipeAnalysis, ValueFormSortsKeysAndLeavesOutAbsentOnes) {
    // A source of "nil" counts as absent, so no "src" key is expected in either death.
    const auto analysis = build_wipe_analysis(std::vector{by_spell("Hea", 2.5, "7", "nil")}, {}, std::vector<std::string>{"Hea"});
    EXPECT_EQ(json::write_compact(wipe_analysis_to_value(analysis), json::FloatStyle::BareExponent),
              R"({"deaths":1,"firstDeath":{"at":2.5,"cause":"ability","n":"Hea","spell":"Spell 7"},)"
              R"("healerDiedAt":2.5,"mechanicDeaths":[{"at":2.5,"cause":"ability","n":"Hea","spell":"Spell 7"}]})");
    EXPECT_TRUE(wipe_analysis_to_value(std::nullopt).is_null());
}

}  // namespace
}  // namespace brimvale::roster
