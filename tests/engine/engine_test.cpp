// The engine over a temporary game tree, with the stand-in service in-process and the test
// appending lines to the logs as the game would.
#include "companion/engine.h"

#include "base/sha256.h"
#include "client/api_client.h"
#include "common/bounded_call.h"
#include "companion/outbox.h"
#include "companion/output.h"
#include "fake-service/fake_service.h"
#include "gunzip.h"
#include "json/parse.h"
#include "platform/loopback.h"
#include "test_paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace brimvale::companion {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::gunzip;

constexpr std::string_view k_token = "engine-token";
constexpr std::string_view k_encounters = "/api/companion/encounters";
constexpr std::string_view k_live = "/api/companion/live";
// 2026-12-16 20:00:00 UTC, the fixture log's own time, so that the clock offset is about 0.
constexpr std::int64_t k_log_start_ms = 1'797'451'200'000;

// Read in binary, with a trailing '\r' dropped by hand, so the lines are the same whichever line
// ending the fixture file has. joined() puts a plain '\n' back after each.
std::vector<std::string> fixture_lines() {
    std::ifstream in(std::string(BRIMVALE_FIXTURES) + "/pulls.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

/// Lines [from, to) of the fixture.
std::vector<std::string> fixture(std::size_t from, std::size_t to) {
    // Requires from <= to <= the number of lines. The indices count from 0 and `to` is excluded,
    // so fixture(0, 13) and fixture(13, 21) follow on without overlap. The named vector is needed
    // because both iterators must point into the same one.
    const std::vector<std::string> all = fixture_lines();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Drops whole lines that contain `name` anywhere, as source, target or otherwise, so that a player
// disappears from the log entirely. Works on its own copy of the lines.
std::vector<std::string> without(std::vector<std::string> lines, std::string_view name) {
    std::erase_if(lines, [&](const std::string& line) { return line.find(name) != std::string::npos; });
    return lines;
}

// The last line gets its '\n' too, so text appended in several steps still consists of complete
// lines. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Binary, because the result is compared byte for byte with request bodies. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Names of the outbox files holding `kind`, oldest first.
std::vector<fs::path> outbox_files(const fs::path& outbox, std::string_view kind) {
    std::vector<fs::path> found;
    // An outbox that does not exist yet counts as empty; directory_iterator would throw on it. The
    // walk does not descend, so copies waiting in the `retry` subfolder are not counted.
    if (!fs::exists(outbox)) return found;
    for (const auto& entry : fs::directory_iterator(outbox)) {
        // The dashes on both sides make `kind` match as a whole part of the name, as in
        // "<time>-encounter-<pull id>.json".
        if (entry.path().filename().string().find(std::string("-") + std::string(kind) + "-") != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    // directory_iterator promises no order. Sorting by name gives the order of age as long as the
    // names begin with millisecond times of equal length.
    std::sort(found.begin(), found.end());
    return found;
}

// Time here is simulated: the agent sees the members `monotonic` and `wall`, which move when
// tick() or a test moves them. Waits of half an hour therefore cost nothing and fall due at an
// exact tick. Tests append log lines, call tick(), then compare the service's requests, the outbox
// and the printed text.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the test's name, so different tests do not share a tree. Removing it
        // first clears what an interrupted run left behind, which would otherwise show up as
        // outbox copies or old logs.
        root = fs::temp_directory_path() /
               ("engine-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        flavors.push_back(make_flavor("_retail_", "retail"));
        outbox = root / "config" / "outbox";
        auto started = fake::FakeService::start();
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        service->add_token(std::string(k_token), "Tester");
        // Needs the running service, since its origin is not known before start(). Tests replace
        // this client to simulate a dead or silent peer.
        client.emplace(service->origin());
        agent.emplace(7, output, monotonic);
    }
    void TearDown() override { fs::remove_all(root); }

    setup::FlavorDir make_flavor(const std::string& folder, const std::string& flavor) {
        const fs::path path = root / "World of Warcraft" / folder;
        fs::create_directories(path / "Logs");
        fs::create_directories(path / "WTF");
        return {folder, path, flavor};
    }
    fs::path logs(std::size_t flavor = 0) const { return flavors[flavor].path / "Logs"; }
    fs::path combat_log(std::string_view name = "WoWCombatLog-121626_200000.txt") const { return logs() / name; }

    // Opens, writes and closes in one call, so the lines are in the file before the next tick
    // reads it. With an empty list it just creates the file, or leaves an existing one's content
    // as it is.
    static void append(const fs::path& path, const std::vector<std::string>& lines) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << joined(lines);
    }

    // Runs one pass at the current times, then moves both clocks on by a second. After a tick at
    // T, `monotonic += 5s` followed by tick() therefore runs at T+6. The waits in the tests below
    // are computed with that extra second.
    void tick(bool combat_enabled = true, bool raw_logs = false) {
        // Set anew on each call, so a tick with the default arguments turns raw capture off again.
        // With combat analysis off, raw_logs has no effect.
        agent->raw_capture = combat_enabled && raw_logs;
        const TickInputs inputs{flavors, *client, k_token, label, outbox, combat_enabled};
        agent->tick(inputs, EngineClock{monotonic, wall});
        monotonic += 1s;
        wall += 1s;
    }

    /// Follows an empty combat log from its end, as at start-up.
    void start_following() {
        append(combat_log(), {});
        tick();
        // Drops the "[combat] reading ..." line, so that tests can compare the complete output
        // with what their own lines caused.
        output.clear();
    }

    // Bodies in the order the service received them; tests rely on this when they index sent[0]
    // and sent[1].
    std::vector<std::string> bodies(std::string_view path) const {
        std::vector<std::string> found;
        for (const auto& request : service->requests_to(path)) found.push_back(request.body);
        return found;
    }

    fs::path root;
    std::vector<setup::FlavorDir> flavors;
    fs::path outbox;
    // Declared before `client`, so the client is destroyed first. The other way round, the service
    // would wait for the client's kept-alive connection to end.
    std::unique_ptr<fake::FakeService> service;
    std::optional<client::ApiClient> client;
    std::optional<std::string> label = std::string("Brimstone-Draenor");
    MemoryOutput output;
    std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::time_point(1000h);
    // One minute after the fixture log begins, 20:01:00, so that yearless log times resolve to
    // 2026.
    std::chrono::system_clock::time_point wall =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(k_log_start_ms + 60'000));
    std::optional<CompanionAgent> agent;
};

TEST_F(EngineTest, BossEncounterGivesOneUploadEqualToItsOutboxCopy) {
    start_following();
    append(combat_log(), fixture(0, 13));  // the kill, closed by the next ENCOUNTER_START
    tick();

    const std::vector<std::string> sent = bodies(k_encounters);
    ASSERT_EQ(sent.size(), 1u) << output.err_text();
    EXPECT_LE(sent[0].size(), 8192u);
    const auto copies = outbox_files(outbox, "encounter");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_file(copies[0]), sent[0]);

    const auto body = json::parse(sent[0]);
    ASSERT_TRUE(body);
    ASSERT_TRUE(body->find("group")) << "two players took part";
    EXPECT_EQ(body->find("encounter")->as_string(), "E.D.N.A.");
    const std::string pull_id(body->find("pullId")->as_string());
    // The copy's file name carries the same pull id as the body, which ties a file in the outbox
    // to the pull the service knows.
    EXPECT_NE(copies[0].filename().string().find("-encounter-" + pull_id + ".json"), std::string::npos);
    EXPECT_EQ(output.out_text(), "[combat] pull 1 vs E.D.N.A. 0:08 uploaded (" + std::to_string(sent[0].size()) +
                                     " bytes)\n");
    EXPECT_EQ(output.err_text(), "");

    // No new lines and no new pull: the second pass must not find the finished one again.
    tick();
    EXPECT_EQ(bodies(k_encounters).size(), 1u) << "a pull is sent once";
}

TEST_F(EngineTest, TransportFailureIsPrintedAndTheCopyKept) {
    start_following();
    // Replaced after start_following(), so the log is already being followed and the upload is the
    // step that fails.
    client.emplace("http://127.0.0.1:9");  // nothing listens there
    append(combat_log(), fixture(0, 13));
    tick();
    const std::string err = output.err_text();
    EXPECT_TRUE(err.starts_with("[combat] pull 1 vs E.D.N.A. 0:08 upload failed: ")) << err;
    // The reason after "upload failed: " depends on the platform, so just the start of the text is
    // compared. The newline count makes sure that one failure prints one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(outbox_files(outbox, "encounter").size(), 1u);
}

TEST_F(EngineTest, SoloPullHasNoGroupKey) {
    start_following();
    // Without the second player's lines one participant is left. The key must then be absent, not
    // present with an empty value.
    append(combat_log(), without(fixture(0, 13), "Vaelis"));
    tick();
    const std::vector<std::string> sent = bodies(k_encounters);
    ASSERT_EQ(sent.size(), 1u) << output.err_text();
    const auto body = json::parse(sent[0]);
    ASSERT_TRUE(body);
    EXPECT_FALSE(body->find("group"));
}

TEST_F(EngineTest, RateLimitOnTheFirstPullStillSendsTheSecondAndRetriesTheFirstLater) {
    service->set_improve(true);
    start_following();
    // A queued reply answers one request. The first pull gets the 429, and the second, sent in the
    // same tick, gets the service's normal answer.
    service->queue_reply("POST", k_encounters, fake::Reply::json(429, "{}").with_header("Retry-After", "40"));
    append(combat_log(), fixture(0, 21));  // kill and wipe, the wipe closed by a line 19 s after its end
    tick(true, true);
    const std::vector<std::string> sent = bodies(k_encounters);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(output.err_text(), "[combat] pull 1 vs E.D.N.A. 0:08 not stored: rate limited, retrying in 40 s\n");
    EXPECT_TRUE(output.out_text().starts_with("[combat] pull 2 vs E.D.N.A. 0:10 uploaded (" +
                                              std::to_string(sent[1].size()) + " bytes)\n"))
        << output.out_text();
    const auto copies = outbox_files(outbox, "encounter");
    EXPECT_EQ(copies.size(), 2u) << "copies are written before the request";
    // What became of each copy, for the window's list: the first waits, the second is stored.
    const auto recorded = read_upload_outcomes(outbox);
    ASSERT_EQ(recorded.size(), 2u);
    // A pull that waits for a retry is recorded as Failed, with the reason in its message; the
    // wait itself is not part of the text.
    EXPECT_EQ(recorded[0].result, UploadResult::Failed);
    EXPECT_EQ(recorded[0].message, "pull 1 vs E.D.N.A. 0:08: rate limited");
    EXPECT_EQ(recorded[1].result, UploadResult::Stored);
    for (const auto& outcome : recorded) {
        // An outcome refers to its copy by bare file name, without the folder, and that file must
        // exist in the outbox.
        EXPECT_TRUE(std::ranges::any_of(copies, [&](const fs::path& p) { return p.filename() == outcome.copy; }));
    }
    EXPECT_NE(recorded[0].copy, recorded[1].copy);
    // Only the stored pull shares its raw log; the refused one's stays pending.
    ASSERT_EQ(service->raw_logs().size(), 1u);
    // The line that closes a pull stays in that pull's raw log: index 12 is the last line of the
    // first log, and the second starts at index 13.
    EXPECT_EQ(gunzip(*service->raw_logs()[0].data), joined(fixture(13, 21)));
    // The raw lines of the refused pull stay in the agent's memory until the pull is stored, since
    // they are shared after it.
    ASSERT_EQ(agent->pending_raw_logs.size(), 1u);
    EXPECT_EQ(agent->pending_raw_logs[0].lines, fixture(0, 13));

    // The server's pause holds, though the second pull went up meanwhile.
    monotonic += 38s;
    tick(true, true);
    EXPECT_EQ(bodies(k_encounters).size(), 2u);
    output.clear();
    tick(true, true);
    ASSERT_EQ(bodies(k_encounters).size(), 3u);
    // A retry repeats the first request byte for byte, so the pull id stays the same and the
    // service can recognise the pull.
    EXPECT_EQ(bodies(k_encounters)[2], sent[0]);
    EXPECT_TRUE(output.out_text().starts_with("[combat] pull 1 vs E.D.N.A. 0:08 uploaded (" +
                                              std::to_string(sent[0].size()) + " bytes) from the retry queue\n"))
        << output.out_text();
    // Stored at last, it shares its raw log too.
    ASSERT_EQ(service->raw_logs().size(), 2u);
    EXPECT_EQ(gunzip(*service->raw_logs()[1].data), joined(fixture(0, 13)));
    EXPECT_TRUE(fs::is_empty(outbox / "retry"));
    // The retry's outcome comes last in the list, under the same copy name as the failure and with
    // an empty message.
    EXPECT_EQ(read_upload_outcomes(outbox).back(), (UploadOutcomeRecord{recorded[0].copy, UploadResult::Stored, ""}));
}

// Server errors and rate limits pass with time, so the pull is kept and tried again. The 413, 409
// and 401 cases would fail the same way again and get one request. The reason comes from the
// body's "error" field with underscores shown as spaces; a body that is not JSON gives "unknown".
// A 429 without Retry-After waits a minute, while a server error starts at 30 s.
TEST_F(EngineTest, OutcomesInWordsAndOnlyPassingFailuresAreRetried) {
    struct Case {
        fake::Reply reply;
        std::string line;
        bool retried;
    };
    const Case cases[] = {
        {fake::Reply::json(503, R"({"error":"unavailable"})"),
         "not stored: server error 503 (unavailable), retrying in 30 s", true},
        {fake::Reply::text(502, "<html>bad gateway</html>", "text/html"),
         "not stored: server error 502 (unknown), retrying in 30 s", true},
        {fake::Reply::json(429, "{}"), "not stored: rate limited, retrying in 1 min", true},
        {fake::Reply::json(413, R"({"error":"too_large"})"), "not stored: refused by the server: too large (413)",
         false},
        {fake::Reply::json(409, R"({"error":"stale"})"), "not stored: refused by the server: stale (409)", false},
        {fake::Reply::json(401, "{}"), "not stored: the server refused the token (revoked?)", false},
    };
    for (const Case& c : cases) {
        start_following();
        // Queued for one request, so a retry meets the service's normal answer and succeeds.
        service->queue_reply("POST", k_encounters, c.reply);
        append(combat_log(), fixture(0, 13));
        tick();
        EXPECT_EQ(output.err_text(), "[combat] pull 1 vs E.D.N.A. 0:08 " + c.line + "\n");
        // With the tick's own second this is 61 s after the failure, past both the 30 s and the 1
        // min wait, so one tick is enough to show whether a retry happens.
        monotonic += 60s;
        tick();
        EXPECT_EQ(bodies(k_encounters).size(), c.retried ? 2u : 1u) << c.line;
        EXPECT_EQ(output.out_text().ends_with("from the retry queue\n"), c.retried) << output.out_text();
        // The client first: the service would wait for its kept-alive connection to end.
        client.reset();
        service.reset();
        // Teardown and setup are run by hand to give the next case an empty outbox and a new
        // agent. `flavors` has to be cleared in between because SetUp() appends to it; otherwise
        // the same folder would be listed twice.
        TearDown();
        flavors.clear();
        output.clear();
        SetUp();
    }
}

TEST_F(EngineTest, WhileTheServiceIsUnreachableTheWaitDoublesUpToThirtyMinutes) {
    start_following();
    client.emplace("http://127.0.0.1:9");  // nothing listens there
    append(combat_log(), fixture(0, 13));
    tick();
    std::vector<std::string> waits;
    const auto last_wait = [this] {
        const std::string err = output.err_text();
        const auto at = err.rfind(", retrying in ");
        // 14 is the length of ", retrying in ", and 15 adds the final newline, so a text ending in
        // ", retrying in 30 s\n" gives "30 s". rfind picks the newest message, since the output is
        // not cleared between tries.
        return at == std::string::npos ? std::string() : err.substr(at + 14, err.size() - at - 15);
    };
    waits.push_back(last_wait());
    // Each try comes exactly when its wait is over: the tick a second earlier sends nothing.
    for (const auto wait : {30s, 60s, 120s, 240s, 480s, 960s, 1800s, 1800s}) {
        const std::string before = output.err_text();
        // For the 30 s wait: the failure was at T and the clock stands at T+1. Adding 28 s makes
        // the first tick run at T+29, where nothing may be printed, and the second at T+30, where
        // the retry is due.
        monotonic += wait - 2s;  // the tick itself adds a second
        tick();
        EXPECT_EQ(output.err_text(), before) << "early by a second at " << wait.count();
        tick();
        waits.push_back(last_wait());
    }
    // One wait from the first failure and eight from the loop. Doubling goes on to 960 s; the next
    // step would be 1920 s and is cut to 1800 s, where it stays.
    EXPECT_EQ(waits, (std::vector<std::string>{"30 s", "1 min", "2 min", "4 min", "8 min", "16 min", "30 min",
                                               "30 min", "30 min"}));
    const std::string err = output.err_text();
    EXPECT_TRUE(err.starts_with("[combat] pull 1 vs E.D.N.A. 0:08 upload failed: network error: ")) << err;

    // Back again: the pull goes up from its copy, and the next failure waits 30 s again.
    client.emplace(service->origin());
    // The next tick runs 1801 s after the last try, so the longest wait is over.
    monotonic += 1800s;
    tick();
    ASSERT_EQ(bodies(k_encounters).size(), 1u);
    EXPECT_EQ(bodies(k_encounters)[0], read_file(outbox_files(outbox, "encounter").at(0)));
    client.emplace("http://127.0.0.1:9");
    append(combat_log(), fixture(13, 21));
    tick();
    // The success in between reset the wait. Without that reset a new failure would again print 30
    // min.
    EXPECT_EQ(last_wait(), "30 s");
}

TEST_F(EngineTest, WaitingPullsOutliveTheEngineAndKeepTheirCaps) {
    // What an earlier run left: 49 fresh pulls, and one from more than a day ago.
    const fs::path retry = outbox / "retry";
    // Files are placed straight into the retry folder, named as the agent names them: time in
    // milliseconds, kind, pull id. The agent has to rebuild its queue from these names and bodies.
    fs::create_directories(retry);
    const std::int64_t now_ms = unix_ms(wall);
    const auto body = [](int i) {
        return fmt::format(R"({{"durationSec":61,"encounter":"Boss {0}","pullId":"p{0}","pullNumber":{0}}})", i);
    };
    // 25 hours old and so past the 24 hour limit. It must be dropped without a request.
    std::ofstream(retry / fmt::format("{}-encounter-p0.json", now_ms - 25 * 3'600'000)) << body(0);
    for (int i = 1; i <= 49; ++i) {
        // Times one millisecond apart, from now_ms - 999 for p1 to now_ms - 951 for p49, give the
        // queue a definite order with p1 as the oldest.
        std::ofstream(retry / fmt::format("{}-encounter-p{}.json", now_ms - 1000 + i, i)) << body(i);
    }
    // Unlike a queued reply, this one answers all later uploads until clear_replies().
    service->set_reply("POST", k_encounters, fake::Reply::json(503, R"({"error":"unavailable"})"));
    append(combat_log(), {});
    // A new agent stands for the restarted program: what it knows of the waiting pulls can come
    // from the files alone.
    agent.emplace(7, output, monotonic);
    tick();
    const std::string err = output.err_text();
    EXPECT_TRUE(err.starts_with("[combat] pull 0 vs Boss 0 1:01 dropped from the retry queue: not stored within 24 "
                                "hours\n[combat] pull 1 vs Boss 1 1:01 not stored: server error 503 (unavailable), "
                                "retrying in 30 s\n"))
        << err;
    // The first failure pauses the whole queue, so the other 48 files are not tried in this tick.
    EXPECT_EQ(bodies(k_encounters), std::vector<std::string>{body(1)}) << "one try for the whole queue";

    // A new pull that fails too is the fiftieth; the next one pushes out the oldest.
    output.clear();
    append(combat_log(), fixture(0, 21));
    tick();
    // New pulls are still tried once at once, but their failures join the pause that began a
    // second ago: 30 s less 1 s leaves 29 s, and the pause is not started afresh. The first new
    // pull brings the queue from 49 to 50; the second makes 51, so the oldest, p1, is dropped.
    EXPECT_EQ(output.err_text(),
              "[combat] pull 1 vs E.D.N.A. 0:08 not stored: server error 503 (unavailable), retrying in 29 s\n"
              "[combat] pull 2 vs E.D.N.A. 0:10 not stored: server error 503 (unavailable), retrying in 29 s\n"
              "[combat] pull 1 vs Boss 1 1:01 dropped from the retry queue: 50 newer pulls are waiting\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(retry), fs::directory_iterator()), 50);

    // Sent in the order they failed once the service is back.
    service->clear_replies();
    monotonic += 30s;
    tick();
    const auto sent = bodies(k_encounters);
    // Three requests came before: p1 and the two new pulls. One tick now sends the whole queue of
    // 50, beginning with p2 since p1 is gone and ending with the second new pull.
    ASSERT_EQ(sent.size(), 3u + 50u);
    EXPECT_EQ(sent[3], body(2));
    EXPECT_EQ(json::parse(sent.back())->find("pullNumber")->as_uint64(), 2u);
    EXPECT_TRUE(fs::is_empty(retry));
}

TEST_F(EngineTest, SharedRawLogDecompressesToThePullsLines) {
    service->set_improve(true);
    start_following();
    const std::vector<std::string> lines = fixture(0, 13);
    append(combat_log(), lines);
    tick(true, true);

    ASSERT_EQ(bodies(k_encounters).size(), 1u);
    const auto logs = service->raw_logs();
    ASSERT_EQ(logs.size(), 1u) << output.err_text();
    ASSERT_TRUE(logs[0].data);
    EXPECT_EQ(gunzip(*logs[0].data), joined(lines));
    // The checksum covers the compressed bytes as uploaded, not the text inside them.
    EXPECT_EQ(base::sha256_hex(*logs[0].data), logs[0].sha256);
    EXPECT_TRUE(logs[0].confirmed);

    // The outbox keeps a small record of the shared log. Its line count, checksum, size and pull
    // id must agree with what the service received.
    const auto records = outbox_files(outbox, "rawlog");
    ASSERT_EQ(records.size(), 1u);
    const auto record = json::parse(read_file(records[0]));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->find("kind")->as_string(), "raw-combat-log");
    EXPECT_EQ(record->find("lines")->as_uint64(), lines.size());
    EXPECT_EQ(record->find("sha256")->as_string(), logs[0].sha256);
    EXPECT_EQ(record->find("gzipBytes")->as_uint64(), logs[0].data->size());
    EXPECT_EQ(record->find("pullId")->as_string(), logs[0].pull_id);
    EXPECT_LT(fs::file_size(records[0]), 512u) << "the record only, never the log";
    EXPECT_EQ(output.out_text(), "[combat] pull 1 vs E.D.N.A. 0:08 uploaded (" +
                                     std::to_string(bodies(k_encounters)[0].size()) +
                                     " bytes)\n[combat] pull 1 vs E.D.N.A. 0:08: raw log shared for review (" +
                                     std::to_string(logs[0].data->size() / 1024) + " KB gzip)\n");
}

TEST_F(EngineTest, RawLogWithoutConsentPrintsTheHint) {
    // Capture is on in the agent, so the refusal comes from the service. The agent has to turn it
    // into an instruction to the user, and the service must hold no log afterwards.
    service->set_raw_logs_require_consent(true);
    start_following();
    append(combat_log(), fixture(0, 13));
    tick(true, true);
    EXPECT_EQ(output.err_text(), "[combat] raw log not shared: turn on \"Help improve Brimvale\" first (`improve on`)\n");
    EXPECT_TRUE(service->raw_logs().empty());
}

TEST_F(EngineTest, RawLogOver5MiBIsNotShared) {
    start_following();
    // Lines of random letters barely compress: 190 of them before the pull make over 5 MiB of gzip.
    std::mt19937 random(7);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 190 lines of 44 KiB are about 8.2 MiB. Random picks from 64 characters carry 6 bits per
    // byte, so gzip can hardly go below three quarters of that, about 6.1 MiB.
    std::vector<std::string> noise(190);
    for (std::string& line : noise) {
        line.resize(44 * 1024);
        for (char& c : line) c = alphabet[random() % alphabet.size()];
    }
    append(combat_log(), noise);
    append(combat_log(), fixture(0, 13));
    tick(true, true);  // 8 MiB a read: the noise takes two ticks
    tick(true, true);

    ASSERT_EQ(bodies(k_encounters).size(), 1u);
    // The size is checked before an upload address is requested, so an oversized log costs no
    // request. The pull itself is still sent.
    EXPECT_TRUE(service->requests_to("/api/companion/raw-log-url").empty());
    EXPECT_TRUE(outbox_files(outbox, "rawlog").empty());
    const std::string err = output.err_text();
    // The KB figure depends on the compression library, so just the text around it is compared.
    EXPECT_TRUE(err.starts_with("[combat] pull 1 vs E.D.N.A. 0:08: raw log is ")) << err;
    EXPECT_TRUE(err.ends_with(" KB gzip, over the 5 MB cap; not shared\n")) << err;
}

TEST_F(EngineTest, CombatAnalysisOffSendsNoPullButTheLiveState) {
    start_following();
    append(combat_log(), fixture(0, 21));  // two pulls that end
    // The log is still read with analysis off, because the live state is built from the same
    // lines. Two pulls end in this tick, yet one live post goes out.
    tick(false);
    EXPECT_TRUE(bodies(k_encounters).empty());
    EXPECT_TRUE(outbox_files(outbox, "encounter").empty());
    const std::vector<std::string> live = bodies(k_live);
    ASSERT_EQ(live.size(), 1u);
    const auto body = json::parse(live[0]);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->find("character")->as_string(), "Brimstone-Draenor");
    EXPECT_EQ(body->find("zone")->find("name")->as_string(), "The Stonevault");
    EXPECT_TRUE(agent->tracker.leveling.in_instance) << "a zone with a difficulty is an instance";
}

// A failed live post is not repeated, unlike a pull: state that has not changed is not sent again,
// whatever the answer was. The cases cover good and bad replies, a port where nobody listens and a
// peer that stays silent.
TEST_F(EngineTest, LiveStateIsPostedOnceWhateverBecomesOfIt) {
    enum class Peer { Service, Nobody, Silent };
    struct Case {
        const char* name;
        Peer peer;
        fake::Reply reply;
    };
    const Case cases[] = {
        {"stored", Peer::Service, fake::Reply::json(200, "{}")},
        {"rate limited", Peer::Service, fake::Reply::json(429, "{}").with_header("Retry-After", "600")},
        {"server error", Peer::Service, fake::Reply::json(503, R"({"error":"unavailable"})")},
        {"refused", Peer::Service, fake::Reply::json(400, R"({"error":"bad_request"})")},
        {"token refused", Peer::Service, fake::Reply::json(401, "{}")},
        {"unreachable", Peer::Nobody, {}},
        {"silent", Peer::Silent, {}},  // takes the connection and never answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.emplace(7, output, monotonic);
        start_following();
        service->clear_requests();
        service->set_reply("POST", k_live, c.reply);
        // Never accepted, so never answered: the system completes the connection on its own.
        auto silent = platform::LoopbackListener::bind(0, platform::ReuseAddress::No);
        ASSERT_TRUE(silent) << silent.error();
        if (c.peer == Peer::Nobody) client.emplace("http://127.0.0.1:9");
        if (c.peer == Peer::Silent) client.emplace(fmt::format("http://127.0.0.1:{}", silent->port()));
        int requests = 0;
        // Counted in the client, since requests to a dead or silent peer do not reach the service.
        // The listener belongs to this client object, so it must be attached after the emplace
        // calls above.
        client->listen([&](const client::ClientError*) { ++requests; });

        append(combat_log(), fixture(20, 30));  // a trash pull: the group state to tell
        tick(false);  // combat analysis off: the live state is all that goes out
        ASSERT_EQ(requests, 1);
        // Taken after the first post, so that the time spent waiting for a silent peer does not
        // count. The 30 passes that follow must not run into such a wait.
        const auto later = std::chrono::steady_clock::now();
        for (int pass = 2; pass <= 31; ++pass) {
            tick(false);  // nothing new
            ASSERT_EQ(requests, 1) << "pass " << pass;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - later, test::k_hang_limit) << "the later passes wait for nothing";
        if (c.peer == Peer::Service) {
            const std::vector<std::string> sent = bodies(k_live);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(json::parse(sent[0])->find("group")->find("kind")->as_string(), "party");
        }
        EXPECT_EQ(output.err_text(), "") << "the live push prints nothing";
        // Restores the service for the next case, and destroys the client whose listener refers to
        // this iteration's `requests` before that variable goes away.
        client.emplace(service->origin());
        service->clear_replies();
        // The next start_following() then creates an empty log, free of this case's lines.
        fs::remove(combat_log());
    }
}

TEST_F(EngineTest, FirstLogIsReadFromItsEndAndANewOneFromItsStart) {
    const fs::path old_log = combat_log();
    append(old_log, fixture(0, 13));  // fights already over when the program starts
    tick();
    EXPECT_EQ(output.out_text(), "[combat] reading " + old_log.string() + "\n");
    EXPECT_TRUE(bodies(k_encounters).empty());

    output.clear();
    append(old_log, fixture(20, 30));  // a trash pull still open when the game starts a new log
    const fs::path new_log = combat_log("WoWCombatLog-121626_210000.txt");
    append(new_log, fixture(0, 13));
    // Both files were written at nearly the same moment. The explicit 10 s make the new log
    // clearly the newer one, whatever the file system's time resolution.
    fs::last_write_time(new_log, fs::last_write_time(old_log) + 10s);
    tick();

    const std::vector<std::string> sent = bodies(k_encounters);
    ASSERT_EQ(sent.size(), 2u) << output.err_text();
    // The rest of the old log is read before the switch, and the switch closes the trash pull
    // still open there, so it is sent ahead of the new log's kill.
    EXPECT_EQ(json::parse(sent[0])->find("pullKind")->as_string(), "open_world");
    EXPECT_EQ(json::parse(sent[1])->find("encounter")->as_string(), "E.D.N.A.");
    const std::string out = output.out_text();
    EXPECT_TRUE(out.starts_with("[combat] reading " + new_log.string() + " (new session file)\n")) << out;
    EXPECT_EQ(agent->combat_tailer->path(), new_log);
}

TEST_F(EngineTest, AFolderOrPipeNamedLikeANewerLogIsNotTheCombatLog) {
    start_following();
    // The real log keeps a time an hour back, older than the names made now.
    const auto older = fs::last_write_time(combat_log()) - 1h;
    fs::last_write_time(combat_log(), older);
    fs::create_directory(combat_log("WoWCombatLog-121626_210000.txt"));
#ifndef _WIN32
    const fs::path pipe = combat_log("WoWCombatLog-121626_220000.txt");
    // A plain open of a pipe for reading blocks until someone writes to it, so an agent that took
    // it for a log could hang in tick().
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif
    tick();
    append(combat_log(), fixture(0, 21));  // kill and wipe, after the newer names came
    // The append moved the file's time to now; it is set back so that the folder and the pipe
    // still look newer.
    fs::last_write_time(combat_log(), older);
    tick();
    // Both pulls arriving shows that the agent kept following the real log.
    EXPECT_EQ(bodies(k_encounters).size(), 2u) << output.err_text();
    EXPECT_EQ(agent->combat_tailer->path(), combat_log());
}

TEST_F(EngineTest, LogAppearingAfterTheFirstTickIsReadFromItsStart) {
    tick();
    // The first look counts even when it finds no log. That is why a file that turns up later is
    // taken for a new session and read from its start.
    EXPECT_TRUE(agent->first_log_seen);
    EXPECT_FALSE(agent->combat_tailer);
    EXPECT_TRUE(service->requests().empty()) << "an engine that read nothing sends nothing";
    append(combat_log(), fixture(0, 13));
    tick();
    EXPECT_EQ(bodies(k_encounters).size(), 1u);
    EXPECT_TRUE(output.out_text().starts_with("[combat] reading " + combat_log().string() + " (new session file)\n"));
}

TEST_F(EngineTest, FirstLogThatCouldNotBeOpenedIsStillReadFromItsEnd) {
    // Listed at the first tick, gone before it is opened (the game rotating its log).
    const fs::path first = combat_log();
    const EngineClock clock{monotonic, wall};
    // Calls the combat step directly with a path that does not exist, which tick() could not
    // arrange because it lists the folder itself. The failed open must not use up the "first log"
    // state.
    EXPECT_TRUE(combat_tick(*agent, first, clock).empty());
    EXPECT_FALSE(agent->combat_tailer);
    append(first, fixture(0, 13));  // back again, with fights from before the start
    output.clear();
    EXPECT_TRUE(combat_tick(*agent, first, clock).empty());
    // Without the "(new session file)" suffix: the file still counts as the log found at start-up,
    // so its old fights are skipped.
    EXPECT_EQ(output.out_text(), "[combat] reading " + first.string() + "\n");
    append(first, fixture(20, 30));
    EXPECT_TRUE(combat_tick(*agent, first, clock).empty());
    EXPECT_TRUE(agent->summarizer.has_combat_pull()) << "lines written later are read";

    // A later log is the game's new one: all of it is new.
    const fs::path later = combat_log("WoWCombatLog-121626_210000.txt");
    append(later, fixture(0, 13));
    const std::vector<combat::PullSummary> finished = combat_tick(*agent, later, clock);
    // The switch closes the trash pull left open in the first log, which makes it element 0; the
    // new log's kill is element 1.
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].encounter, "E.D.N.A.");
}

TEST_F(EngineTest, YearlessLinesAreDatedInTheYearNearestTheWallClock) {
    struct Case {
        std::string start;
        std::string end;
        std::string after;  // more than 2 s after the end: closes the encounter
        std::int64_t wall_ms;
        std::int64_t started_at_ms;
    };
    // In the last case the wall clock stands exactly 182.5 days after New Year 2027. The first
    // line lies about 21.6 s before midnight, which makes the end of 2027 the nearer one. The
    // second lies 20 s after midnight and, measured from the wall clock, would land in January
    // 2027, before its own start. Measured from the line before, it lands in 2028.
    const Case cases[] = {
        // A 2018 fight across the end of February, read the morning after: no 29 February.
        {"2/28 23:59:38.432", "3/1 00:00:20.132", "3/1 00:00:25.000", 1'519'884'000'000, 1'519'862'378'432},
        // Across New Year's Eve, read just after midnight.
        {"12/31 23:59:38.432", "1/1 00:00:20.132", "1/1 00:00:25.000", 1'798'761'630'000, 1'798'761'578'432},
        // The same read half a year later: the first line takes the year nearest the wall clock,
        // each later one the year nearest the line before.
        {"12/31 23:59:38.432", "1/1 00:00:20.132", "1/1 00:00:25.000", 1'814'529'600'000, 1'830'297'578'432},
    };
    for (const Case& c : cases) {
        agent.emplace(7, output, monotonic);
        wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(c.wall_ms));
        // The name differs per case, so the lines of one case do not end up in another's log.
        const fs::path log = combat_log("WoWCombatLog-" + std::to_string(c.wall_ms) + ".txt");
        append(log, {});
        (void)combat_tick(*agent, log, EngineClock{monotonic, wall});
        // Clients of that time wrote no fight time into ENCOUNTER_END.
        append(log, {c.start + "  ENCOUNTER_START,2086,\"Mistress Sassz'ine\",16,20,1512",
                     c.end + "  ENCOUNTER_END,2086,\"Mistress Sassz'ine\",16,20,1",
                     c.after + "  ZONE_CHANGE,1676,\"Tomb of Sargeras\",16"});
        // Without a fight time in ENCOUNTER_END the duration comes from the two time stamps:
        // 21.568 s before midnight plus 20.132 s after it make 41.7 s. A wrong year or a 29
        // February would put it off by a day or more.
        const std::vector<combat::PullSummary> finished = combat_tick(*agent, log, EngineClock{monotonic, wall});
        ASSERT_EQ(finished.size(), 1u) << c.start;
        EXPECT_EQ(finished[0].started_at_ms, c.started_at_ms) << c.start;
        EXPECT_DOUBLE_EQ(finished[0].duration_sec, 41.7) << c.start;
    }
}

TEST_F(EngineTest, IdlePullClosesOnTheMonotonicClockOnly) {
    start_following();
    append(combat_log(), fixture(20, 30));  // a trash pull, then silence
    tick();
    EXPECT_TRUE(bodies(k_encounters).empty());
    // The lines were read at T and the clock is at T+1, so the next tick runs at T+6 and the one
    // after it at T+7, where the pull closes. The wall clock has moved just 2 s by then and cannot
    // be what closes it.
    monotonic += 5s;  // 6 s since the lines came
    tick();
    EXPECT_TRUE(bodies(k_encounters).empty());
    tick();  // 7 s
    EXPECT_EQ(bodies(k_encounters).size(), 1u);

    // No idle close while an encounter is in progress.
    append(combat_log(), fixture(12, 15));
    tick();
    monotonic += 60s;
    tick();
    EXPECT_EQ(bodies(k_encounters).size(), 1u);
    EXPECT_TRUE(agent->summarizer.has_encounter());
}

TEST_F(EngineTest, ChatExperienceReachesTheLiveXpRecord) {
    const fs::path chat = logs() / "WoWChatLog.txt";
    append(chat, {"12/16 19:58:00.000  Boar dies, you gain 99 experience."});
    tick();
    EXPECT_TRUE(bodies(k_live).empty()) << "the chat log is read from its end";
    append(chat, {"12/16 20:01:00.000  Boar dies, you gain 45 experience."});
    tick();
    const std::vector<std::string> live = bodies(k_live);
    ASSERT_EQ(live.size(), 1u);
    const auto body = json::parse(live[0]);
    ASSERT_TRUE(body);
    ASSERT_TRUE(body->find("xp"));
    // 45, not 144: the 99 points written before the first tick are left out.
    EXPECT_EQ(body->find("xp")->find("totalXp")->as_int64(), 45);
    EXPECT_EQ(body->find("group")->find("kind")->as_string(), "solo");
    // The chat line's own time, 20:01:00. The wall clock already reads 20:01:01 at this tick.
    EXPECT_EQ(body->find("observedAtMs")->as_int64(), k_log_start_ms + 60'000);
}

TEST_F(EngineTest, AdvancedLoggingWarningOnce) {
    start_following();
    std::vector<std::string> lines = fixture(20, 33);
    // Spell damage as it is logged without advanced logging: no unit block after field 11.
    for (std::string& line : lines) {
        // The two leading spaces separate the time stamp from the event, so the name is matched as
        // the event and not inside a longer one.
        if (line.find("  SPELL_DAMAGE,") == std::string::npos) continue;
        std::vector<std::string> pieces;
        std::stringstream stream(line);
        for (std::string piece; std::getline(stream, piece, ',');) pieces.push_back(piece);
        // The cut below goes by position and is right for lines of 41 fields alone. The check also
        // catches a comma inside a quoted name, which would shift the fields.
        ASSERT_EQ(pieces.size(), 41u);
        // Removes the 19 fields at indices 12 to 30, leaving 22: the time stamp and event, the
        // fields up to 11, and the damage values.
        pieces.erase(pieces.begin() + 12, pieces.begin() + 31);
        line = pieces[0];
        for (std::size_t i = 1; i < pieces.size(); ++i) line += "," + pieces[i];
    }
    append(combat_log(), lines);
    tick();
    // The same lines a second time would trigger the warning again if the agent did not remember
    // having given it.
    append(combat_log(), lines);
    tick();
    const std::string warning =
        "[combat] Advanced Combat Logging looks OFF: turn it on in System > Network (the Brimvale addon does this at "
        "login)\n";
    const std::string out = output.out_text();
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    // First and last position are equal exactly when the text occurs once.
    EXPECT_EQ(out.find(warning), out.rfind(warning));
}

}  // namespace
}  // namespace brimvale::companion
