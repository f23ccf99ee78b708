/*
 * Runs a scripted combat log and hand-built summaries through build_pull_report and checks the
 * JSON that results. A PullSummary becomes a PullReport, which is written in two ways: as a JSON
 * value whose keys come out sorted, and as text in field order. Both must hold the same content in
 * the same number of bytes, because the limit k_pull_report_limit is measured on one form while
 * sent_text writes the other. crowded_summary supplies input that is too long, and reference_fit
 * repeats the shortening in the plainest way, to compare with the real result.
 */
#include "combat/report.h"

#include "combat/summarizer.h"
#include "json/parse.h"
#include "json/write.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

// Binary mode keeps the bytes as they are on disk, which the exact text comparisons need. A file
// that cannot be opened gives an empty text, so the mistake shows up in the caller's checks and
// not here.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

std::vector<PullSummary> fixture_pulls() {
    std::istringstream log(read_fixture("pulls.log"));
    PullSummarizer summarizer;
    std::vector<PullSummary> pulls;
    for (std::string line; std::getline(log, line);) {
        for (PullSummary& pull : summarizer.feed_line(line)) pulls.push_back(std::move(pull));
    }
    // The last pull of the log has no later line to close it, so without the flush it would be
    // missing from the result.
    for (PullSummary& pull : summarizer.flush()) pulls.push_back(std::move(pull));
    return pulls;
}

std::string sent_text(const PullReport& report) {
    const auto value = pull_report_to_value(report);
    // An ASSERT cannot be used in a function that returns a value, so a failed conversion is
    // recorded here and an empty text returned, which keeps the optional from being read while
    // empty.
    EXPECT_TRUE(value.has_value());
    return value ? json::write_compact(*value, json::FloatStyle::BareExponent) : std::string();
}

TEST(PullReport, GoldenReportsOfTheScriptedLog) {
    const std::vector<PullSummary> pulls = fixture_pulls();
    // Must stop the test on a mismatch, because the loop below uses the same index for pulls and
    // golden.
    ASSERT_EQ(pulls.size(), 4u);
    const std::vector<std::string> golden = {"report_boss_kill.json", "report_boss_wipe.json", "report_trash.json",
                                             "report_dummy.json"};
    for (std::size_t i = 0; i < pulls.size(); ++i) {
        SCOPED_TRACE(golden[i]);
        const PullReport report = build_pull_report(pulls[i], "Fallback-Name");
        const std::string text = sent_text(report);
        EXPECT_EQ(text, read_fixture(golden[i]));
        // The measured form holds the same keys and values in field order, in as many bytes.
        const std::string ordered = pull_report_text(report);
        EXPECT_EQ(pull_report_json_len(report), text.size());
        // Key order differs between the two texts, so they can be compared only by length here;
        // the parse below then compares their content.
        EXPECT_EQ(ordered.size(), text.size());
        EXPECT_TRUE(ordered.starts_with("{\"pullId\":\""));
        EXPECT_TRUE(ordered.ends_with("]}}"));
        const auto reread = json::parse(ordered);
        ASSERT_TRUE(reread.has_value());
        EXPECT_EQ(*reread, *pull_report_to_value(report));
    }
}

TEST(PullReport, PullIdIsHalfTheSha256OfItsNumbers) {
    struct Case {
        std::int64_t encounter_id, started_at_ms, difficulty;
        std::string id;  // SHA-256 of "{}|{}|{}", computed apart from this program
    };
    // Each id is 32 hex digits, 16 of the digest's 32 bytes. The negative row shows that signs are
    // part of the hashed text, and the zero row that unset numbers still give an id.
    const std::vector<Case> cases = {
        {2854, 1'797'451'201'000, 8, "1a5035dd614fe9a3031a6d7766931270"},
        {-5, -1, -2, "2b84c391d404ce8f01d21c041453c376"},
        {0, 0, 0, "39d456ec24236014a10810a114b926c5"},
    };
    for (const Case& c : cases) {
        PullSummary summary;
        summary.encounter_id = c.encounter_id;
        summary.started_at_ms = c.started_at_ms;
        summary.difficulty = c.difficulty;
        EXPECT_EQ(pull_id(summary), c.id);
        // Changes fields outside the three numbers, and the id has to stay the same.
        summary.encounter = "other texts do not count";
        summary.group_size = 40;
        EXPECT_EQ(pull_id(summary), c.id);
    }
}

// A boss pull with every list long enough to need fitting.
PullSummary crowded_summary(std::size_t rows) {
    PullSummary summary;
    summary.encounter = "Boss";
    summary.pull_kind = "boss";
    summary.result = "wipe";
    summary.pull_number = 9;
    summary.duration_sec = 100;
    CoachBlock coach;
    coach.player = "Player0-Realm";
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        // The subtraction is done in std::size_t, so rows may be at most 11; at i = 11 it would
        // wrap to a huge number. With 7 rows the totals run from 10000 down to 4000 and the rates
        // from 100 down to 40, already in descending order.
        summary.dps.push_back({"Player" + n + "-Realm", 1000.0 * (10 - i), 10.0 * (10 - i)});
        summary.hps.push_back({"Healer" + n + "-Realm", 500, 5});
        summary.deaths.push_back({"Player" + n + "-Realm", 10.5, std::nullopt});
        summary.avoidable.push_back({"Player" + n + "-Realm", 100, 2});
        summary.interrupts.push_back({"Player" + n + "-Realm", 1});
        summary.missed_interrupts.push_back({"Storm Bolt " + n, 20.5});
        coach.damage_taken.push_back({"Spell " + n, 100, 1});
        coach.defensives.push_back({"Ice Block", std::nullopt, 1.5});
        coach.consumables.push_back({"Tempered Potion", "potion", 2.5});
        // Two names go in per row, which is why the group is cut to twice the stage in
        // reference_fit.
        coach.group.push_back("Player" + n + "-Realm");
        coach.group.push_back("Healer" + n + "-Realm");
    }
    summary.coach = coach;
    return summary;
}

// The report as the stages shorten it, measured from scratch every time.
PullReport reference_fit(PullReport report) {
    // The body runs with stage 4, 3, 2, 1 and 0. The length is tested before each cut, so a report
    // that fits is returned untouched, and after stage 0 the report is returned whatever its
    // length.
    for (std::size_t stage = 5; stage-- > 0;) {
        if (pull_report_json_len(report) <= k_pull_report_limit) break;
        const auto cut = [](auto& rows, std::size_t keep) {
            if (rows.size() > keep) rows.resize(keep);
        };
        // Dps, hps, deaths and damage taken keep one row even at stage 0, where the other lists
        // become empty. At stage 3 both kinds keep 3 rows and the group 6 names.
        const std::size_t one = std::max<std::size_t>(stage, 1);
        cut(report.dps, one);
        cut(report.hps, one);
        cut(report.deaths, one);
        cut(report.avoidable, stage);
        cut(report.interrupts, stage);
        cut(report.missed_interrupts, stage);
        cut(report.coach->damage_taken, one);
        cut(report.coach->defensives, stage);
        cut(report.coach->consumables, stage);
        cut(report.coach->group, 2 * stage);
    }
    return report;
}

TEST(PullReport, FitsByStages) {
    const PullSummary summary = crowded_summary(7);
    const PullReport report = build_pull_report(summary, std::nullopt);
    EXPECT_LE(pull_report_json_len(report), k_pull_report_limit);
    // Fewer than 5 rows proves that at least one stage ran; otherwise the comparison below would
    // say little.
    EXPECT_LT(report.dps.size(), 5u);

    // The unfitted report: the summary's first 5 rows and everything else whole.
    PullReport unfitted = report;
    // Starts from the fitted report and puts the cut lists back, so every field that fitting
    // leaves alone is already equal. Taking 5 rows by iterator needs the 7 that the summary has.
    unfitted.dps.assign(summary.dps.begin(), summary.dps.begin() + 5);
    unfitted.hps.assign(summary.hps.begin(), summary.hps.begin() + 5);
    unfitted.deaths.assign(summary.deaths.begin(), summary.deaths.begin() + 5);
    unfitted.avoidable.assign(summary.avoidable.begin(), summary.avoidable.begin() + 5);
    unfitted.interrupts.assign(summary.interrupts.begin(), summary.interrupts.begin() + 5);
    unfitted.missed_interrupts.assign(summary.missed_interrupts.begin(), summary.missed_interrupts.begin() + 5);
    unfitted.coach = summary.coach;
    EXPECT_GT(pull_report_json_len(unfitted), k_pull_report_limit);
    EXPECT_EQ(report, reference_fit(unfitted));
    // Voice lines come from the whole summary and are never cut.
    EXPECT_EQ(report.voice.top_dps.size(), 3u);
    // Player0 is the coach's player and leads with 100 per second. The count is 7, the rows of the
    // summary, and not the 5 that a report takes at most.
    EXPECT_EQ(report.voice.me, (VoiceMe{"100", 1, 7}));
}

TEST(PullReport, UnfittableReportIsSentAfterTheLastStage) {
    PullSummary summary = crowded_summary(7);
    // The targets alone hold 40 * 60 = 2400 characters and no stage shortens them, so even the
    // last stage leaves the report above the limit.
    summary.targets.assign(40, std::string(60, 't'));
    summary.coach->interrupted = {"Storm", "Bolt", "Nova"};
    const PullReport report = build_pull_report(summary, std::nullopt);
    EXPECT_GT(pull_report_json_len(report), k_pull_report_limit);
    EXPECT_EQ(report.dps.size(), 1u);
    EXPECT_EQ(report.hps.size(), 1u);
    EXPECT_EQ(report.deaths.size(), 1u);
    EXPECT_EQ(report.coach->damage_taken.size(), 1u);
    EXPECT_TRUE(report.avoidable.empty());
    EXPECT_TRUE(report.interrupts.empty());
    EXPECT_TRUE(report.missed_interrupts.empty());
    EXPECT_TRUE(report.coach->defensives.empty());
    EXPECT_TRUE(report.coach->consumables.empty());
    EXPECT_TRUE(report.coach->group.empty());
    EXPECT_EQ(report.targets.size(), 40u);
    EXPECT_EQ(report.coach->interrupted.size(), 3u);
    EXPECT_FALSE(report.voice.cues.empty());
}

TEST(PullReport, LimitIsInclusive) {
    // Five rows are as many as a report takes, so any smaller count later on comes from fitting.
    // The clears below make room under the limit.
    PullSummary summary = crowded_summary(5);
    summary.hps.clear();
    summary.deaths.clear();
    summary.interrupts.clear();
    summary.missed_interrupts.clear();
    summary.coach->damage_taken.clear();
    summary.coach->consumables.clear();
    summary.coach->group.resize(2);
    summary.targets = {""};
    const PullReport small = build_pull_report(summary, std::nullopt);
    ASSERT_EQ(small.dps.size(), 5u);
    const std::size_t base = pull_report_json_len(small);
    // Guards the unsigned subtraction below, which would wrap if the base were already longer than
    // the limit.
    ASSERT_LT(base, k_pull_report_limit);
    // An x takes one byte in JSON, with no escape, so this padding brings the length to the limit
    // exactly.
    summary.targets = {std::string(k_pull_report_limit - base, 'x')};
    const PullReport exact = build_pull_report(summary, std::nullopt);
    EXPECT_EQ(pull_report_json_len(exact), k_pull_report_limit);
    EXPECT_EQ(exact.dps.size(), 5u);
    EXPECT_EQ(exact.coach->group.size(), 2u);

    summary.targets[0] += 'x';
    const PullReport over = build_pull_report(summary, std::nullopt);
    // One byte over the limit runs stage 4 alone: lists go from 5 to 4 rows, while the group may
    // keep 8 names and so holds its 2.
    EXPECT_EQ(over.dps.size(), 4u);
    EXPECT_EQ(over.avoidable.size(), 4u);
    EXPECT_EQ(over.coach->defensives.size(), 4u);
    EXPECT_EQ(over.coach->group.size(), 2u);
    EXPECT_LE(pull_report_json_len(over), k_pull_report_limit);
}

TEST(PullReport, KeysLeftOutOrNull) {
    PullSummary summary;
    summary.encounter = std::string(99, 'a') + "\xC3\xA9\xC3\xA9";  // 101 characters, 103 bytes
    summary.pull_kind = "trash";
    summary.result = "end";
    summary.deaths = {{"Brann", 1, std::nullopt}};
    summary.avoidable = {{"Brann", 5, 3}};
    summary.interrupts = {{"Brann", 2}};
    summary.dps = {{"Fallback-Name", 10, 1}};
    const PullReport report = build_pull_report(summary, "Fallback-Name");
    // The cut is made at 100 characters and not at 100 bytes: 99 letters and one two-byte
    // character stay, 101 bytes in all, and no character is split.
    EXPECT_EQ(report.encounter, std::string(99, 'a') + "\xC3\xA9");
    // Without a coach block the player is found by the fallback name, here the only dps row: rank
    // 1 of 1.
    EXPECT_EQ(report.voice.me, (VoiceMe{"1", 1, 1}));
    const std::string text = sent_text(report);
    // Missing values are written as null, and whole counts carry a decimal part.
    for (const std::string part : {"\"killingBlow\":null", "\"bossHpPct\":null", "\"hits\":3.0", "\"count\":2.0"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(text.find("\"coach\""), std::string::npos);
    // Keys are sorted in this form, so "avoidable" comes first, unlike the field order that starts
    // with "pullId".
    EXPECT_TRUE(text.starts_with("{\"avoidable\":"));

    // The engine adds the group report to the value: it lands between "encounterId" and "groupSize".
    auto value = pull_report_to_value(report);
    ASSERT_TRUE(value.has_value());
    (*value)["group"] = json::Object{};
    const std::string body = json::write_compact(*value, json::FloatStyle::BareExponent);
    EXPECT_LT(body.find("\"encounterId\""), body.find("\"group\""));
    EXPECT_LT(body.find("\"group\""), body.find("\"groupSize\""));
    // One second is spoken as 0:01, and the question mark stands where the killing blow is
    // unknown.
    EXPECT_NE(body.find("\"deaths\":[\"Brann 0:01 ?\"],\"me\":{\"dps\":\"1\",\"of\":1,\"rank\":1},\"pull\":"),
              std::string::npos);
}

}  // namespace
}  // namespace brimvale::combat
