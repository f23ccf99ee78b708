/*
 * Checks how a pull summary is turned into short texts to be spoken. The number formats come
 * first, since the sentences are put together from them; then come the line for the pull, the cues
 * and the damage ranking. The tests start mostly from trash_summary() and change the fields that
 * matter to them. They compare whole strings, so a change of wording or rounding shows up here.
 */
#include "combat/voice.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

TEST(VoiceNumbers, AmountsAndMinutes) {
    struct Amount {
        double amount;
        std::string text;
    };
    // The unrounded amount decides the form: 999.5 is below 1000, so it is rounded to "1000" and
    // not written as "1k". From 1000 on there is one decimal, dropped when it is zero, and no
    // larger unit than k. Not-a-number reads as 0.
    const std::vector<Amount> amounts = {
        {999.4, "999"}, {999.5, "1000"}, {1000, "1k"},      {1049, "1k"},          {1050, "1.1k"},
        {12345, "12.3k"}, {0, "0"},      {-3.5, "-4"},      {std::nan(""), "0"},   {1'250'000, "1250k"},
    };
    for (const Amount& a : amounts) EXPECT_EQ(format_amount(a.amount), a.text) << a.amount;

    struct Minutes {
        double seconds;
        std::string text;
    };
    // Seconds are rounded before they are split, so 59.5 becomes 1:00 and not 0:60. Minutes run on
    // past an hour. The split rounds down, so -1 is minute -1 plus 59 seconds.
    const std::vector<Minutes> minutes = {{7, "0:07"},     {59.4, "0:59"}, {59.5, "1:00"}, {119.6, "2:00"},
                                          {245, "4:05"},   {3600, "60:00"}, {0, "0:00"},   {-1, "-1:59"},
                                          // A corrupt fight time saturates at the 64-bit limits.
                                          {1e308, "153722867280912930:07"},
                                          {-1e308, "-153722867280912931:52"}};
    for (const Minutes& m : minutes) EXPECT_EQ(format_mmss(m.seconds), m.text) << m.seconds;

    struct Plain {
        double x;
        std::string text;
    };
    // The text has no exponent, however large or small the number, and no trailing zeros.
    const std::vector<Plain> plain = {{45.0, "45"},   {45.25, "45.25"}, {0.1, "0.1"},   {0, "0"},
                                      {-2.5, "-2.5"}, {1e20, "100000000000000000000"},  {1.5e-7, "0.00000015"},
                                      {123456.789, "123456.789"}};
    for (const Plain& p : plain) EXPECT_EQ(format_plain(p.x), p.text) << p.x;

    // Everything from the first hyphen on goes, so a realm that has a hyphen itself is removed
    // whole.
    EXPECT_EQ(strip_realm("Brann-Draenor-EU"), "Brann");
    EXPECT_EQ(strip_realm("Brann"), "Brann");
}

// The targets stand for three enemies: "Boar x2" counts two, and "Wolf" without a number counts
// one.
PullSummary trash_summary() {
    PullSummary summary;
    summary.encounter = "Boar";
    summary.pull_kind = "open_world";
    summary.result = "kill";
    summary.duration_sec = 42;
    summary.targets = {"Boar x2", "Wolf"};
    return summary;
}

TEST(BuildVoice, PullLine) {
    struct Case {
        std::string what;
        PullSummary summary;
        std::optional<std::uint32_t> number;
        std::string line;
    };
    std::vector<Case> cases;
    cases.push_back({"open world", trash_summary(), std::nullopt,
                     "3 enemies: Boar x2, Wolf (open world): all enemies died after 0:42"});
    PullSummary boss;
    boss.encounter = "Boss Name";
    boss.pull_kind = "boss";
    boss.result = "wipe";
    boss.boss_hp_pct = 45.2;
    boss.duration_sec = 245;
    boss.targets = {"Add x5"};
    // A boss pull is announced by the encounter's name, and its added enemies are not counted.
    cases.push_back({"boss wipe", boss, 3, "Boss Name pull 3: wipe at 45.2% after 4:05"});
    PullSummary dummy = trash_summary();
    dummy.encounter = "Training Dummy";
    dummy.pull_kind = "dummy";
    dummy.result = "end";
    dummy.duration_sec = 61;
    dummy.targets = {"Training Dummy"};
    cases.push_back({"dummy", dummy, std::nullopt, "Training Dummy (dummy): ended after 1:01"});
    PullSummary died = trash_summary();
    died.result = "wipe";
    // A suffix that is no number counts as one enemy, and "+10" is read as 10, so the total is 1 +
    // 1 + 10 = 12.
    died.targets = {"Boar x", "Wolf xy", "Rat x+10"};
    cases.push_back({"trash wipe", died, 7, "12 enemies: Boar x, Wolf xy, Rat x+10 (open world) pull 7: you died after 0:42"});
    PullSummary one = trash_summary();
    // With a single enemy the line uses the encounter's name in place of a count and list. Without
    // a pull kind the brackets go too, and the result is the plain "kill".
    one.targets = {"Boar x1"};
    one.pull_kind = "";
    cases.push_back({"no kind", one, std::nullopt, "Boar: kill after 0:42"});
    for (const Case& c : cases) EXPECT_EQ(build_voice(c.summary, std::nullopt, c.number).pull, c.line) << c.what;
}

TEST(BuildVoice, CuesInOrderAndAtMostThree) {
    PullSummary summary = trash_summary();
    EXPECT_TRUE(build_voice(summary, std::nullopt, std::nullopt).cues.empty());

    CoachBlock coach;
    coach.damage_taken = {{"Slam", 12345, 3}};
    summary.coach = coach;
    EXPECT_EQ(build_voice(summary, std::nullopt, std::nullopt).cues,
              std::vector<std::string>{"most damage taken from Slam (12.3k)"});

    // Five cues are now possible, and only the first three in their fixed order are given: first
    // death, missed kicks, avoidable damage. Activity and damage taken fall away. Repeated spells
    // are named each time, and realms are cut from the names.
    summary.coach->activity = ActivityStats{62.5, 0, 0, 0, 0, 0, 3.0, 0, 0};
    summary.deaths = {{"Brann-Draenor", 65.4, KillingBlow{"Crush", "1", "Boss", 5, 1}}, {"Mate", 70, std::nullopt}};
    summary.missed_interrupts = {{"Storm", 1}, {"Storm", 2}, {"Bolt", 3}};
    summary.avoidable = {{"Mate-Realm", 1500, 3}};
    EXPECT_EQ(build_voice(summary, std::nullopt, std::nullopt).cues,
              (std::vector<std::string>{"first death Brann at 1:05 to Crush", "missed kick on Storm, Storm, Bolt",
                                        "Mate took 1.5k avoidable damage in 3 hits"}));

    // A first death without killing blow gives no cue.
    summary.deaths.front().killing_blow.reset();
    summary.missed_interrupts.clear();
    const PullVoice voice = build_voice(summary, std::nullopt, std::nullopt);
    EXPECT_EQ(voice.cues, (std::vector<std::string>{"Mate took 1.5k avoidable damage in 3 hits",
                                                    "you were casting 62.5% of the time, longest gap 3 s",
                                                    "most damage taken from Slam (12.3k)"}));
    // The list of deaths keeps a death whose killing blow is unknown and puts "?" in its place,
    // although it gives no cue.
    EXPECT_EQ(voice.deaths, (std::vector<std::string>{"Brann 1:05 ?", "Mate 1:10 ?"}));
}

TEST(BuildVoice, TopDamageAndOwnRank) {
    PullSummary summary = trash_summary();
    // The last number in each row is the rate per second, and it is the one spoken. The rows are
    // taken in the order given, and "Me-R" appears twice to show that the first match sets the
    // rank: 2 of 4 with 999.
    summary.dps = {{"A-R", 0, 1500}, {"Me-R", 0, 999}, {"C", 0, 10}, {"Me-R", 0, 5}};
    const PullVoice voice = build_voice(summary, "Me-R", std::nullopt);
    EXPECT_EQ(voice.top_dps, (std::vector<std::string>{"A 1.5k", "Me 999", "C 10"}));
    EXPECT_EQ(voice.me, (VoiceMe{"999", 2, 4}));
    // A name that is not among the rows gives no rank, just as when no name is passed.
    EXPECT_EQ(build_voice(summary, "Nobody", std::nullopt).me, std::nullopt);
    EXPECT_EQ(build_voice(summary, std::nullopt, std::nullopt).me, std::nullopt);
}

}  // namespace
}  // namespace brimvale::combat
