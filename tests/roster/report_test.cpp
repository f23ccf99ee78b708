/*
 * Checks how a pull's summary and the analyzer's knowledge of the group become a `GroupReport`,
 * and how that report is written and cut to size. The analyzer is fed first, from a fixture log or
 * from single built lines, and `build_group_report` then joins its units with the rows of a
 * `PullSummary` and an optional `GroupContext`. The tests follow the stages in turn: the complete
 * result, the two JSON forms, name matching, who belongs to the group, what each member row holds,
 * and which rows go when the text exceeds `k_group_report_max_bytes`.
 */
#include "roster/report.h"

#include "json/parse.h"
#include "json/write.h"
#include "lines.h"
#include "roster/analyzer.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace brimvale::roster {
namespace {

using combat::AmountRow;
using combat::DeathRow;
using combat::InterruptRow;
using combat::KillingBlow;
using combat::PullSummary;
using testing::k_own_flags;
using testing::k_party_flags;
using testing::k_raid_flags;
using testing::k_t0;
using testing::Line;
using testing::seen;

constexpr std::int64_t k_raid_start = 1'797'451'800'000;  // 2026-12-16 20:10:00 UTC

std::string read_fixture(const std::string& name) {
    // Binary mode keeps the fixture's bytes the same on every platform. A file that can't be
    // opened gives an empty string, so the failure shows up later, in the caller's checks.
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

GroupAnalyzer analyzer_of(const std::string& log) {
    GroupAnalyzer analyzer;
    std::istringstream lines(log);
    // `feed_line` takes the raw text, whereas the other tests pass split fields to `on_line`.
    // `std::getline` removes the line feed but would leave a carriage return in place.
    for (std::string line; std::getline(lines, line);) analyzer.feed_line(line);
    return analyzer;
}

// The factor is the 200 seconds that `raid_summary` sets as its duration, so total and rate agree:
// 172000 per second gives 34400000. Change both together.
AmountRow amount(std::string name, double per_sec) { return {std::move(name), per_sec * 200, per_sec}; }

// The summary of the fixture's encounter, as the summarizer would give it.
PullSummary raid_summary() {
    PullSummary summary;
    summary.encounter = "Ulgrax the Devourer";
    summary.encounter_id = 2902;
    summary.started_at_ms = k_raid_start;
    summary.duration_sec = 200.0;
    summary.result = "wipe";
    // Some rates have more decimals than the report keeps: 180000.44 is expected as 180000.4 in
    // the text below.
    summary.dps = {amount("Brimstone-Draenor", 180000.44), amount("Zephyra-Draenor", 175000.25),
                   amount("Vexis-Draenor", 172000),        amount("Harrow-Draenor", 170500.9),
                   amount("Grimjaw-Draenor", 170500.2),    amount("Sylvara-Silvermoon", 160000),
                   amount("Kestrel-Draenor", 155000),      amount("Morwen-Draenor", 150000),
                   amount("Tidecaller-Draenor", 145000),   amount("Ashbringer-Draenor", 140000),
                   amount("Fenwick-Draenor", 135000),      amount("Quillon-Draenor", 130000),
                   amount("Latecomer-Draenor", 125000),    amount("Nyx-Draenor", 120000),
                   amount("Vaelis-Draenor", 60000),        amount("Thundertusk-Draenor", 55000),
                   amount("Mistral-Draenor", 30000),       amount("Ælfwyn-TwistingNether", 10000),
                   amount("Lumen-Draenor", 9000),          amount("O'Malley-Kazzak", 8000),
                   amount("Grimtooth", 5000)};
    summary.hps = {amount("Ælfwyn-TwistingNether", 90000), amount("Mistral-Draenor", 85000.25),
                   amount("O'Malley-Kazzak", 80000),       amount("Lumen-Draenor", 75000),
                   amount("Vaelis-Draenor", 10000),        amount("Brimstone-Draenor", 500)};
    // The rows are not in order of time. The expected `healerDiedAt` of 30.1 comes from the second
    // one, O'Malley's.
    summary.deaths = {
        {"Kestrel-Draenor", 45.2, KillingBlow{"Digestive Acid", "435136", "Ulgrax the Devourer", 90000, 1200}},
        {"O'Malley-Kazzak", 30.1, KillingBlow{"Melee", "melee", "Ulgrax the Devourer", 70000, 300}},
        {"Nyx-Draenor", 120.0, KillingBlow{"Carnivorous Contest", "434803", "nil", 2000000, 1500000}},
    };
    // Interrupts arrive as doubles but are reported as unsigned whole numbers, so a fraction and a
    // negative value are included.
    summary.interrupts = {{"Kestrel-Draenor", 3}, {"Vexis-Draenor", 2}, {"Grimjaw-Draenor", 1.7}, {"Harrow-Draenor", -1}};
    return summary;
}

TEST(GroupReport, RaidPullGivesTheGoldenReport) {
    const GroupAnalyzer analyzer = analyzer_of(read_fixture("raid20.txt"));
    // The context is null, so no roster or journal name can help here. The listed id is that of
    // the spell that killed Kestrel.
    const auto report = build_group_report(raid_summary(), analyzer, nullptr, {"435136"});
    ASSERT_TRUE(report.has_value());
    const auto golden = json::parse(read_fixture("raid20_report.json"));
    ASSERT_TRUE(golden.has_value()) << golden.error().to_string();
    const json::Value value = group_report_to_value(*report);
    // Both sides go through the same writer, so spacing and key order in the golden file don't
    // matter, and a mismatch shows as readable text.
    EXPECT_EQ(json::write_pretty(value, json::FloatStyle::BareExponent),
              json::write_pretty(*golden, json::FloatStyle::BareExponent));

    // The measured text holds the same keys and values, in field order.
    const std::string text = write_group_report(*report);
    // The length function must agree with the writer to the byte, because the trimming tests below
    // measure the limit with it.
    EXPECT_EQ(group_report_json_len(*report), text.size());
    EXPECT_EQ(json::parse(text).value(), value);
    // The comparison by value above ignores key order, so the beginning and end of the text are
    // pinned here. They also show that a whole rate keeps its decimal, as in 500.0.
    EXPECT_TRUE(text.starts_with(R"({"v":1,"kind":"raid","size":20,"instance":{"name":"Nerub-ar Palace","id":2657,)"
                                 R"("difficulty":16},"encounter":"Ulgrax the Devourer","encounterId":2902,)"
                                 R"("startedAtMs":1797451800000,"members":[{"n":"Brimstone-Draenor","c":"MAGE",)"
                                 R"("s":"Fire","r":"DAMAGER","dps":180000.4,"hps":500.0,"dt":12000.0,"d":0,"i":0,)"
                                 R"("me":true},)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"(,"healerDiedAt":30.1},"trimmed":0})")) << text;
}

TEST(GroupReport, TextFormKeepsFieldOrderAndLeavesOutAbsentKeys) {
    GroupReport report;
    report.kind = "party";
    report.size = 2;
    report.instance = GroupInstance{"Ara-Kara, City of Echoes", 2660, 8, "Ara-Kara"};
    report.encounter = "Avanoxx \"the\" Hungry";
    report.encounter_id = -1;
    report.started_at_ms = -5;
    // These are the number edge cases: 1e16 is written without a plus sign, infinity becomes null
    // because JSON has no such number, and the deaths are the largest 32-bit unsigned value. The
    // three empty fields and a false `me` leave out their keys, whereas a missing `wipe` is
    // written as null.
    report.members = {{"A", std::nullopt, std::nullopt, std::nullopt, 1e16, std::numeric_limits<double>::infinity(),
                       2.5e-7, 4294967295u, 0, false}};
    report.trimmed = 3;
    EXPECT_EQ(write_group_report(report),
              R"({"v":1,"kind":"party","size":2,"instance":{"name":"Ara-Kara, City of Echoes","id":2660,)"
              R"("difficulty":8,"journal":"Ara-Kara"},"encounter":"Avanoxx \"the\" Hungry","encounterId":-1,)"
              R"("startedAtMs":-5,"members":[{"n":"A","dps":1e16,"hps":null,"dt":2.5e-7,"d":4294967295,"i":0}],)"
              R"("wipe":null,"trimmed":3})");
    // The value form sorts its keys by name, so the same report needs a second expected string.
    EXPECT_EQ(json::write_compact(group_report_to_value(report), json::FloatStyle::BareExponent),
              R"({"encounter":"Avanoxx \"the\" Hungry","encounterId":-1,"instance":{"difficulty":8,"id":2660,)"
              R"("journal":"Ara-Kara","name":"Ara-Kara, City of Echoes"},"kind":"party","members":[{"d":4294967295,)"
              R"("dps":1e16,"dt":2.5e-7,"hps":null,"i":0,"n":"A"}],"size":2,"startedAtMs":-5,"trimmed":3,"v":1,)"
              R"("wipe":null})");
}

TEST(GroupReport, PlayerNames) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    // A missing realm matches any realm, while two given realms must agree once spaces and
    // apostrophes are removed and a region suffix is cut off. The base name must match exactly,
    // including case. A trailing hyphen does not count as a missing realm.
    const std::vector<Case> cases = {
        {"Ann", "Ann-Draenor", true},
        {"Ann-Draenor", "Ann-Draenor", true},
        {"Ann-Argent Dawn", "Ann-ArgentDawn", true},
        {"Ann-Kel'Thuzad", "Ann-KelThuzad", true},
        {"Ann-Draenor-EU", "Ann-Draenor", true},
        {"Ann-Draenor", "Ann-Kazzak", false},
        {"Ann", "Anna", false},
        {"Ann", "ann", false},
        {"Ann-", "Ann-Draenor", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} / {}", c.a, c.b));
        EXPECT_EQ(same_player_name(c.a, c.b), c.same);
        // The match must not depend on which name comes first, so each pair is tried both ways.
        EXPECT_EQ(same_player_name(c.b, c.a), c.same);
    }
    EXPECT_EQ(split_player_name("Ann").realm, std::nullopt);
    // The apostrophe stays in the base name; the clean-up applies to the realm, where "Argent
    // Dawn" loses its space.
    EXPECT_EQ(split_player_name("O'Malley-Argent Dawn-EU").base, "O'Malley");
    EXPECT_EQ(split_player_name("O'Malley-Argent Dawn-EU").realm, "ArgentDawn");
}

// Zero-padded, so each index gives its own GUID of equal length. Index 0 is the logging player in
// these tests.
std::string guid_of(int i) { return fmt::format("Player-1403-0B{:06}", i); }

// A pull with empty lists: tests add just the rows they are about, and the members otherwise come
// from the analyzer.
PullSummary pull_at(std::int64_t start_ms) {
    PullSummary summary;
    summary.encounter = "Training";
    summary.started_at_ms = start_ms;
    summary.duration_sec = 30;
    return summary;
}

TEST(GroupReport, CollectsNamesAndChoosesKind) {
    // A solo pull: a pet and the player's name without realm bring in nobody.
    GroupAnalyzer solo;
    seen(solo, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0);
    PullSummary summary = pull_at(k_t0);
    summary.dps = {{"Brimstone", 1, 1}, {"Grimtooth", 1, 1}};
    EXPECT_FALSE(build_group_report(summary, solo, nullptr, {}).has_value());
    // The full name is still the player, so the group has nobody else and there is no report.
    summary.dps.push_back({"Brimstone-Draenor", 1, 1});
    EXPECT_FALSE(build_group_report(summary, solo, nullptr, {}).has_value());

    struct Case {
        int party_members;
        std::string_view flags;
        std::string kind;
    };
    // Size counts the player too: four others make 5, still a party, and a fifth makes 6, a raid
    // despite the party flags. A single unit with raid flags is enough for a raid of two.
    for (const Case& c : std::vector<Case>{{4, k_party_flags, "party"}, {5, k_party_flags, "raid"},
                                           {1, k_raid_flags, "raid"}, {1, k_party_flags, "party"}}) {
        SCOPED_TRACE(c.party_members);
        GroupAnalyzer analyzer;
        seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0);
        for (int i = 1; i <= c.party_members; ++i) seen(analyzer, guid_of(i), fmt::format("M{}-Draenor", i), c.flags, k_t0);
        const auto report = build_group_report(pull_at(k_t0), analyzer, nullptr, {});
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->kind, c.kind);
        EXPECT_EQ(report->size, static_cast<std::uint32_t>(c.party_members + 1));
    }

    // Seen 60001 ms before the start: left out unless a list names it; 60000 ms: in.
    GroupAnalyzer analyzer;
    seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0);
    seen(analyzer, guid_of(1), "Early-Draenor", k_party_flags, k_t0);
    seen(analyzer, guid_of(2), "Edge-Draenor", k_party_flags, k_t0 + 1);
    seen(analyzer, guid_of(3), "Ann", k_party_flags, k_t0 + 1);
    // The start lies 60001 ms after the player and Early were seen, and 60000 ms after Edge and
    // Ann. The player is reported in spite of that age.
    summary = pull_at(k_t0 + 60'001);
    // The seen "Ann" has no realm, so both Ann rows match her and add nobody. Cy-Draenor was not
    // seen but has a realm, so the row brings in a new member.
    summary.dps = {{"Ann-Draenor", 1, 0}, {"Ann-Kazzak", 1, 0}, {"Cy-Draenor", 1, 0}};
    // Cy-Kazzak is another player than Cy-Draenor because the realms differ. Early is too old to
    // count by sight, and this row brings the name back.
    summary.hps = {{"Cy-Kazzak", 1, 0}, {"Cy-Draenor", 1, 0}, {"Edge-Draenor", 1, 0}, {"Early-Draenor", 1, 0}};
    auto report = build_group_report(summary, analyzer, nullptr, {});
    ASSERT_TRUE(report.has_value());
    std::vector<std::string> names;
    for (const GroupMember& member : report->members) names.push_back(member.name);
    // With equal rates, members keep the order in which they were collected: the player, those
    // seen in time, then new names from the damage list and from the healing list.
    EXPECT_EQ(names, (std::vector<std::string>{"Brimstone-Draenor", "Edge-Draenor", "Ann", "Cy-Draenor", "Cy-Kazzak",
                                              "Early-Draenor"}));
    EXPECT_EQ(report->instance, std::nullopt);
}

TEST(GroupReport, AfterTheClockStepsBackOnlyTheCurrentFightsMembersCount) {
    // Two session files joined: the first group played at 21:00, the second at 20:00.
    GroupAnalyzer analyzer;
    seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0 + 3'600'000);
    for (int i = 1; i <= 4; ++i) seen(analyzer, guid_of(i), fmt::format("Early{}-Draenor", i), k_party_flags, k_t0 + 3'600'000);
    // The log time falls back by an hour here. The first group's times now lie after the pull's
    // start, so a check for units older than 60 seconds would not exclude them.
    seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0);
    // Seen one second after the start, so a member need not have appeared before the pull.
    seen(analyzer, guid_of(5), "Late-Draenor", k_party_flags, k_t0 + 1000);
    const auto report = build_group_report(pull_at(k_t0), analyzer, nullptr, {});
    ASSERT_TRUE(report.has_value());
    std::vector<std::string> names;
    for (const GroupMember& member : report->members) names.push_back(member.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Brimstone-Draenor", "Late-Draenor"}));
    // Were the four early members kept, the group would have six and count as a raid.
    EXPECT_EQ(report->kind, "party");
}

TEST(GroupReport, ZoneOfDifficultyZeroIsNoInstance) {
    GroupAnalyzer analyzer;
    seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0);
    seen(analyzer, guid_of(1), "Vaelis-Draenor", k_party_flags, k_t0);
    std::vector<std::string_view> zone = {"ZONE_CHANGE", "2552", "Khaz Algar", "0"};
    analyzer.on_line(zone, k_t0);
    auto report = build_group_report(pull_at(k_t0), analyzer, nullptr, {});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->instance, std::nullopt);
    // The newer zone replaces the older one, and the same analyzer can be asked again. Without a
    // context the journal name stays empty.
    zone = {"ZONE_CHANGE", "2660", "Ara-Kara, City of Echoes", "8"};
    analyzer.on_line(zone, k_t0);
    report = build_group_report(pull_at(k_t0), analyzer, nullptr, {});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->instance, (GroupInstance{"Ara-Kara, City of Echoes", 2660, 8, std::nullopt}));
}

TEST(GroupReport, MemberRowsFromTheSummaryTheTableAndTheContext) {
    GroupAnalyzer analyzer;
    seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0);
    for (int i = 1; i <= 5; ++i) seen(analyzer, guid_of(i), fmt::format("M{}-Draenor", i), k_party_flags, k_t0);
    PullSummary summary = pull_at(k_t0);
    // Converting a double outside the target's range is undefined in C++, so NaN must become 0 and
    // 5e9 must stop at 4294967295. Fractions are cut, not rounded: 2.99 gives 2. Of two rows for
    // one name the first counts, so M4 gets neither 7 nor 9.
    summary.interrupts = {{"M1-Draenor", std::numeric_limits<double>::quiet_NaN()}, {"M2-Draenor", 5e9},
                          {"M3-Draenor", 4294967295.9}, {"M4-Draenor", 2.99}, {"M4-Draenor", 7}};
    // Deaths are counted by rows, and a row without a killing blow counts as well.
    summary.deaths = {{"M5-Draenor", 1, std::nullopt}, {"M5-Draenor", 2, std::nullopt}};
    GroupContext context;
    context.instance_journal = "ignored without an instance";
    // M2 has no realm in the roster and still matches M2-Draenor. The role "NONE" must come out as
    // no role, not as text.
    context.roster = {{"M1", "Draenor", "PRIEST", "NONE", "Holy"}, {"M2", std::nullopt, "MAGE", "DAMAGER", std::nullopt}};
    const auto report = build_group_report(summary, analyzer, &context, {});
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->members.size(), 6u);
    // The dead rank right behind the player, which moves M5 ahead of M1 to M4 and explains the
    // offset of 2 in the loop below.
    const GroupMember& dead = report->members[1];
    EXPECT_EQ(dead.name, "M5-Draenor");
    EXPECT_EQ(dead.deaths, 2u);
    EXPECT_EQ(dead.class_token, std::nullopt);
    const std::vector<std::pair<std::string, std::uint32_t>> interrupts = {
        {"M1-Draenor", 0}, {"M2-Draenor", 4294967295u}, {"M3-Draenor", 4294967295u}, {"M4-Draenor", 2}};
    for (std::size_t i = 0; i < interrupts.size(); ++i) {
        EXPECT_EQ(report->members[i + 2].name, interrupts[i].first);
        EXPECT_EQ(report->members[i + 2].interrupts, interrupts[i].second);
    }
    const GroupMember& from_context = report->members[2];
    EXPECT_EQ(from_context.class_token, "PRIEST");
    EXPECT_EQ(from_context.spec, "Holy");
    EXPECT_EQ(from_context.role, std::nullopt);
    EXPECT_EQ(report->members[3].class_token, "MAGE");
    EXPECT_EQ(report->members[3].role, "DAMAGER");
    EXPECT_EQ(report->members[3].spec, std::nullopt);
}

TEST(GroupReport, ThePlayersSpecCountsWhenItsLineCameBeforeThePlayerWasSeen) {
    // At ENCOUNTER_START the game writes every COMBATANT_INFO before any line that shows the player.
    GroupAnalyzer analyzer;
    const auto info = [&](std::string_view guid, std::string_view spec) {
        // `set` returns a reference to the temporary line, so it must be copied into `line`;
        // binding a reference would leave it dangling. The views point into `line` as well, which
        // has to outlive the call.
        const Line line = Line("COMBATANT_INFO", 30).set(1, guid).set(2, "3875").set(25, spec);
        const std::vector<std::string_view> fields = line.views();
        analyzer.on_line(fields, k_t0);
    };
    analyzer.on_line(Line{"ENCOUNTER_START", "2902", "Ulgrax the Devourer", "16", "20", "2657"}.views(), k_t0);
    info(guid_of(0), "264");
    info(guid_of(1), "257");
    // The flags on this line are the first sign of which GUID is the player's. The spec that came
    // earlier for that GUID must have been kept, or `my_spec_id` would find nothing.
    seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0 + 100);
    seen(analyzer, guid_of(1), "M1-Draenor", k_party_flags, k_t0 + 100);
    EXPECT_EQ(analyzer.my_spec_id(), 264);

    const auto report = build_group_report(pull_at(k_t0), analyzer, nullptr, {});
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->members.size(), 2u);
    const GroupMember& me = report->members[0];
    EXPECT_TRUE(me.me);
    EXPECT_EQ(me.class_token, "SHAMAN");
    EXPECT_EQ(me.spec, "Restoration");
    EXPECT_EQ(me.role, "HEALER");
    // The other member's spec survives the same order of lines.
    EXPECT_EQ(report->members[1].spec, "Holy");
}

TEST(GroupReport, FortyMembersAreTrimmedFromTheEnd) {
    GroupAnalyzer analyzer;
    seen(analyzer, guid_of(0), "Brimstone-Draenor", k_own_flags, k_t0);
    PullSummary summary = pull_at(k_t0);
    // The player has by far the lowest rate but must still come first, so the check of names below
    // starts at index 1.
    summary.dps.push_back({"Brimstone-Draenor", 1, 1});
    for (int i = 1; i < 40; ++i) {
        const std::string name = fmt::format("Raider{:02}-Twisting Nether", i);
        seen(analyzer, guid_of(i), name, k_raid_flags, k_t0);
        const std::string guid = guid_of(i);
        Line info("COMBATANT_INFO", 26);
        info.set(1, guid).set(25, "251");
        const std::vector<std::string_view> fields = info.views();
        analyzer.on_line(fields, k_t0);
        // Rates fall from 99999 to 99961 as the number rises, so the order by rank is the order of
        // the names.
        summary.dps.push_back({name, 0, 100000.0 - i});
    }
    const auto report = build_group_report(summary, analyzer, nullptr, {});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->size, 40u);
    EXPECT_EQ(report->kind, "raid");
    EXPECT_GT(report->trimmed, 0u);
    // `size` still tells how large the group was; trimming shortens the list and counts what it
    // took away.
    EXPECT_EQ(report->members.size() + report->trimmed, 40u);
    EXPECT_LE(group_report_json_len(*report), k_group_report_max_bytes);
    // The kept members are the best ranked, and one more would not fit.
    for (std::size_t i = 1; i < report->members.size(); ++i) {
        EXPECT_EQ(report->members[i].name, fmt::format("Raider{:02}-Twisting Nether", i));
    }
    GroupReport one_more = *report;
    // Raider rows are equally long, with two-digit names and five-digit rates, so a copy of the
    // last one stands in for the next row that was dropped.
    one_more.members.push_back(one_more.members.back());
    EXPECT_GT(group_report_json_len(one_more), k_group_report_max_bytes);
}

TEST(GroupReport, FittingSortsThenDropsMembersThenMechanicDeaths) {
    const auto member = [](std::string name, double dps, std::uint32_t deaths, std::optional<std::string> role,
                           bool me = false) {
        GroupMember m;
        m.name = std::move(name);
        m.dps = dps;
        m.deaths = deaths;
        m.role = std::move(role);
        m.me = me;
        return m;
    };
    GroupReport report;
    // The expected ranking is the player, the dead, healers, tanks, then the rest by falling
    // damage. A death lifts the tank "dead" above the healer, 99999 damage does not lift "tank"
    // above it, and "dps a" without a role ranks among the damage dealers.
    report.members = {member("dps low", 10, 0, "DAMAGER"),  member("dps a", 2500.9, 0, std::nullopt),
                      member("dps b", 2500.2, 0, "DAMAGER"), member("tank", 99999, 0, "TANK"),
                      member("healer", 1, 0, "HEALER"),      member("dead", 0, 1, "TANK"),
                      member("me", 0, 3, "HEALER", true),    member("dps high", 3000, 0, "DAMAGER")};
    // This report is short enough, so fitting sorts it and trims nothing. `report` itself is used
    // again below.
    GroupReport fitted = fit_group_report(report);
    std::vector<std::string> order;
    for (const GroupMember& m : fitted.members) order.push_back(m.name);
    EXPECT_EQ(order, (std::vector<std::string>{"me", "dead", "healer", "tank", "dps high", "dps a", "dps b", "dps low"}));
    EXPECT_EQ(fitted.trimmed, 0u);

    // One member always stays; then mechanic deaths go, but never the count or the first death.
    const std::string long_name(700, 'x');
    report.members = {member(long_name, 1, 0, "DAMAGER", true), member(long_name, 1, 0, "DAMAGER")};
    WipeDeath death{long_name, 1.0, "Spell", "Boss", "ability"};
    // Each death repeats the 700-character name, so the list outweighs the rest of the report. The
    // count of 7 is separate from the list of five and must survive its shortening.
    report.wipe = WipeAnalysis{7, death, {death, death, death, death, death}, 2.0};
    fitted = fit_group_report(report);
    EXPECT_EQ(fitted.members.size(), 1u);
    EXPECT_EQ(fitted.trimmed, 1u);
    ASSERT_TRUE(fitted.wipe.has_value());
    EXPECT_EQ(fitted.wipe->deaths, 7u);
    EXPECT_EQ(fitted.wipe->healer_died_at, 2.0);
    EXPECT_LE(group_report_json_len(fitted), k_group_report_max_bytes);
    EXPECT_LT(fitted.wipe->mechanic_deaths.size(), 5u);
    GroupReport one_more = fitted;
    // Putting one death back breaks the limit, so fitting removed no more than it had to.
    one_more.wipe->mechanic_deaths.push_back(death);
    EXPECT_GT(group_report_json_len(one_more), k_group_report_max_bytes);

    // Too long whatever is dropped: sent as it is.
    report.encounter = std::string(5000, 'e');
    fitted = fit_group_report(report);
    EXPECT_EQ(fitted.members.size(), 1u);
    EXPECT_TRUE(fitted.wipe->mechanic_deaths.empty());
    EXPECT_GT(group_report_json_len(fitted), k_group_report_max_bytes);
}

}  // namespace
}  // namespace brimvale::roster
