/*
 * Drives the sync worker against a service on this machine and checks the shared status, the
 * requests the service recorded and the log. The fixture prepares a game folder, settings and a
 * token; a test then calls open() and pass_at() with rising seconds, so waits of many minutes take
 * no real time. Between passes the tests edit the saved variables, the settings file or the token,
 * as the game, the console program or the window would, and the worker has to notice at a later
 * pass. The last two tests do without the fixture and cover the thread's entry function and the
 * log output.
 */
#include "desktop/sync_worker.h"

#include <atomic>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "client/api_client.h"
#include "companion/config.h"
#include "fake-service/fake_service.h"
#include "platform/credentials.h"
#include "recording_ui.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace brimvale::desktop {
namespace {

namespace fs = std::filesystem;
using companion::testing::TempDir;
using std::chrono::seconds;

// Tests edit the copy in their temporary folder, never this folder, which belongs to the source
// tree.
const fs::path k_sample = fs::path(BRIMVALE_SOURCE_DIR) / "examples" / "game" / "World of Warcraft";
constexpr std::string_view k_state = "/api/companion/state";

/// The in-memory store, counting its reads: each one is a keyring call in the program.
class CountingStore final : public platform::CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                               std::string_view account) override {
        // Counted before the lookup, so a read that finds no token counts as well. The unlink test
        // relies on that.
        ++reads;
        return m_store.get(service, account);
    }
    std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                         std::string_view secret) override {
        return m_store.set(service, account, secret);
    }
    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override {
        return m_store.remove(service, account);
    }

    std::size_t reads = 0;

private:
    platform::MemoryCredentialStore m_store;
};

/// The worker over a copy of the sample game, linked to the stand-in service, driven one pass
/// at a time on a clock that starts at 0.
class Worker : public ::testing::Test {
protected:
    // The order matters: configure() needs the copied game folder and the origin of a running
    // service. Failures throw because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    Worker() {
        fs::copy(k_sample, dir.path() / "game", fs::copy_options::recursive);
        // The file that change_money() rewrites. A test may point it at another flavour's copy.
        saved = dir.path() / "game" / "_retail_" / "WTF" / "Account" / "SAMPLE" / "SavedVariables" / "Brimvale.lua";
        auto started = fake::FakeService::start();
        if (!started) throw std::runtime_error(started.error());
        service = std::move(*started);
        service->add_token("desk-token", "Tester");
        configure(service->origin());
    }

    /// Writes the settings the console program would have saved.
    void configure(const std::string& origin) {
        // The origin and the game folder given here have to end up in the settings folder, since
        // open() later passes nothing but that folder. A test calls this again to move the worker
        // to another origin, and the token is stored anew for the context opened with it.
        auto opened = companion::open_app_context(
            {.config_dir = settings(), .url = origin, .wow_dir = dir.path() / "game"}, credentials);
        if (!opened) throw std::runtime_error(opened.error());
        if (!companion::token_store(*opened)->set("desk-token")) throw std::runtime_error("token");
    }

    /// An origin where nothing answers: the port of a stand-in that has ended.
    static std::string unreachable_origin() {
        auto gone = fake::FakeService::start();
        if (!gone) throw std::runtime_error(gone.error());
        // The origin is copied into the result before the service is destroyed on return, which is
        // what frees the port.
        return (*gone)->origin();
    }

    void open() {
        // Calling this again works like a restart of the program: the new worker knows nothing of
        // the old one's waits, but shares the same status, output and credentials.
        auto opened = SyncWorker::open({.config_dir = settings()}, status, output, start, credentials);
        if (!opened) throw std::runtime_error(opened.error());
        worker = std::move(*opened);
    }

    // The steady time decides what is due. The wall time is the real one here, so a test that
    // compares log timestamps calls pass() itself with a fixed time.
    void pass_at(int second) {
        worker->pass(start + seconds(second), std::chrono::system_clock::now());
    }

    // Replaces the value between the first money key and the comma after it, as in "= 2,". Only
    // the first match is changed, so one character differs afterwards and one upload is expected
    // for it.
    void change_money(std::string_view money, int mtime_second) {
        std::string text = base::read_file(saved).value();
        const std::string key = "[\"money\"] = ";
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        const auto end = text.find(',', at);
        text.replace(at, end - at, key + std::string(money));
        // The stream is a temporary and closes at the end of this statement. It has to be closed
        // before the time is set below, because a later flush would overwrite that time.
        std::ofstream(saved, std::ios::binary | std::ios::trunc) << text;
        // Each change gets a time of its own, that many seconds ahead of the real clock, so two
        // quick writes differ even where file times are coarse.
        fs::last_write_time(saved, fs::file_time_type::clock::now() + seconds(mtime_second));
    }

    void set_paused(bool paused) {
        auto config = companion::Config::load(settings());
        config.paused = paused;
        ASSERT_TRUE(companion::Config::save(settings(), config));
    }

    [[nodiscard]] fs::path settings() const { return dir.path() / "settings"; }
    // Counts requests, whatever the answer was, so refused uploads are included.
    [[nodiscard]] std::size_t state_posts() const { return service->requests_to(k_state).size(); }

    TempDir dir;
    fs::path saved;
    std::unique_ptr<fake::FakeService> service;
    std::shared_ptr<CountingStore> credentials = std::make_shared<CountingStore>();
    std::shared_ptr<SharedStatus> status = std::make_shared<SharedStatus>();
    companion::MemoryOutput output;
    std::chrono::steady_clock::time_point start{};
    // Declared last and so destroyed first, while the output, status and service it was working
    // with still exist.
    std::unique_ptr<SyncWorker> worker;
};

// The first pass checks the link and reads the game folder, but treats the files as just changed,
// so their upload waits for the two seconds of quiet.
TEST_F(Worker, ChecksTheLinkAtOnceAndSyncsTwoSecondsLater) {
    open();
    pass_at(0);
    StatusSnapshot seen = status->snapshot();
    EXPECT_TRUE(seen.worker_ran);
    EXPECT_TRUE(seen.link_checked);
    EXPECT_EQ(seen.account, "Tester");
    EXPECT_FALSE(seen.server_problem);
    EXPECT_EQ(seen.flavors, std::vector<std::string>{"retail"});
    EXPECT_TRUE(seen.character.has_value());
    EXPECT_EQ(service->requests_to("/api/companion/me").size(), 1u);
    EXPECT_EQ(state_posts(), 0u);
    pass_at(1);
    EXPECT_EQ(state_posts(), 0u);
    pass_at(2);
    EXPECT_GT(state_posts(), 0u);
    // The link is checked again only after 300 s.
    pass_at(299);
    EXPECT_EQ(service->requests_to("/api/companion/me").size(), 1u);
    // The last check was at 0, so 299 is one second too early and any pass from 300 on makes the
    // second check.
    pass_at(302);
    EXPECT_EQ(service->requests_to("/api/companion/me").size(), 2u);
}

// A second write restarts the wait. The writes are seen at 10 and 11, so the upload is due at 13,
// not 12, and it carries the later value.
TEST_F(Worker, AGameWriteSyncsTwoSecondsAfterTheLastWrite) {
    open();
    pass_at(0);
    pass_at(2);
    const std::size_t first = state_posts();
    ASSERT_GT(first, 0u);
    change_money("1", 10);
    pass_at(10);
    change_money("2", 11);
    pass_at(11);
    pass_at(12);
    EXPECT_EQ(state_posts(), first);
    pass_at(13);
    EXPECT_EQ(state_posts(), first + 1);
    EXPECT_NE(service->uploads(k_state).back().find("\"money\":2"), std::string::npos);
}

TEST_F(Worker, TheMinutelySyncReadsTheFilesAgainWhenTheLastOneLeftSomethingToRetryOrAQuarterHourPassed) {
    open();
    pass_at(0);
    pass_at(2);
    const std::size_t first = state_posts();
    ASSERT_GT(first, 0u);
    // New bytes under the old time: unseen by a sync that does not read the files again, and
    // sent by the first minutely sync 15 minutes after the files were last read.
    const auto time = fs::last_write_time(saved);
    change_money("7", 0);
    // Has to follow the write, which moved the time. With the old time back, the watch on the file
    // sees no change.
    fs::last_write_time(saved, time);
    pass_at(62);
    // The files were last read at 2. A minutely sync at 842 comes 840 s later, short of the 900 s,
    // so the new bytes stay unseen; at 902 the 900 s are full.
    pass_at(842);
    EXPECT_EQ(state_posts(), first);
    pass_at(902);
    ASSERT_EQ(state_posts(), first + 1);
    EXPECT_NE(service->uploads(k_state).back().find("\"money\":7"), std::string::npos);

    change_money("8", 910);
    // A queued reply serves one request, so the retry further down gets the service's normal
    // answer.
    service->queue_reply("POST", std::string(k_state), fake::Reply::json(409, R"({"error":"stale"})"));
    pass_at(910);
    pass_at(912);
    EXPECT_EQ(state_posts(), first + 2);
    // The refused upload goes again at the next minutely sync, the files unchanged.
    pass_at(971);
    EXPECT_EQ(state_posts(), first + 2);
    // The refused sync ran at 912, which puts the next minutely one at 972.
    pass_at(972);
    ASSERT_EQ(state_posts(), first + 3);
    EXPECT_NE(service->uploads(k_state).back().find("\"money\":8"), std::string::npos);
}

TEST_F(Worker, ANewFlavourFolderIsWatchedFromTheNextFlavourRefresh) {
    open();
    pass_at(0);
    pass_at(2);
    const std::size_t first = state_posts();
    ASSERT_GT(first, 0u);
    // The flavour list is refreshed every 15 s, and the saved variables are watched in it.
    const fs::path classic = dir.path() / "game" / "_classic_era_";
    // Copied after the pass at 0 has listed the flavours, so the next listing, at 15, is the first
    // that can find it.
    fs::copy(dir.path() / "game" / "_retail_", classic, fs::copy_options::recursive);
    saved = classic / "WTF" / "Account" / "SAMPLE" / "SavedVariables" / "Brimvale.lua";
    change_money("5", 5);
    pass_at(5);
    pass_at(8);
    EXPECT_EQ(state_posts(), first);
    pass_at(15);
    EXPECT_EQ(status->snapshot().flavors, (std::vector<std::string>{"classic-era", "retail"}));
    // The folder's files count as changed when they are first seen, at 15, and go up after the
    // usual two seconds.
    pass_at(17);
    EXPECT_GT(state_posts(), first);
}

// Pausing holds back uploads only: the link check and the reading of the character go on. The two
// seconds of quiet have long passed at 5, so the first pass that finds the pause lifted uploads at
// once.
TEST_F(Worker, PausedKeepsTheChangePendingUntilResumed) {
    set_paused(true);
    open();
    pass_at(0);
    pass_at(5);
    EXPECT_EQ(state_posts(), 0u);
    StatusSnapshot seen = status->snapshot();
    EXPECT_TRUE(seen.paused);
    EXPECT_EQ(seen.account, "Tester");
    EXPECT_TRUE(seen.character.has_value());
    set_paused(false);
    pass_at(6);
    EXPECT_GT(state_posts(), 0u);
    EXPECT_FALSE(status->snapshot().paused);
}

TEST_F(Worker, AnUnauthorizedUploadForcesALinkCheck) {
    open();
    pass_at(0);
    service->set_reply("POST", k_state, fake::Reply::json(401, R"({"error":"unauthorized"})"));
    pass_at(2);
    EXPECT_EQ(state_posts(), 1u);  // the sync stops at the refusal
    // Clearing this flag is what asks for a check at the next pass, long before the 300 s are
    // over.
    EXPECT_FALSE(status->snapshot().link_checked);
    service->remove_token("desk-token");
    pass_at(3);
    EXPECT_EQ(service->requests_to("/api/companion/me").size(), 2u);
    // The flag says that a check has finished, not that the link holds: the service no longer
    // knows the token.
    EXPECT_TRUE(status->snapshot().link_checked);
}

TEST_F(Worker, AStartWithoutNetworkKeepsTheTokenAndChecksAgainSoon) {
    configure(unreachable_origin());
    open();
    pass_at(0);
    pass_at(3);
    StatusSnapshot seen = status->snapshot();
    ASSERT_TRUE(seen.server_problem);
    EXPECT_TRUE(seen.server_problem->starts_with("server: network error")) << *seen.server_problem;
    EXPECT_FALSE(seen.account);
    EXPECT_TRUE(seen.link_checked);
    EXPECT_TRUE(seen.token_unconfirmed);
    // No account has been confirmed, but the token is still there, so the rest of the program must
    // not treat this as unlinked.
    EXPECT_TRUE(counts_as_linked(seen));

    // The network comes up: the next check, 5 s after the failed one, finds the account.
    configure(service->origin());
    pass_at(4);
    // Still no request, because the failed check went to the other origin. The next one is due at
    // 5, counted from the check at 0.
    EXPECT_TRUE(service->requests_to("/api/companion/me").empty());
    pass_at(5);
    seen = status->snapshot();
    EXPECT_EQ(seen.account, "Tester");
    EXPECT_FALSE(seen.token_unconfirmed);
    EXPECT_FALSE(seen.server_problem);
}

// The upload fails at 12, which brings on a link check at 13. That one fails too, so the next is
// due at 18, and the leftover upload waits for the minutely sync at 72, 60 s after the failed one.
TEST_F(Worker, TheServiceGoingAwayShowsAtOnceInOneRowAndItsReturnClearsItWithinSeconds) {
    open();
    pass_at(0);
    pass_at(2);
    const std::size_t first = state_posts();
    const auto checks = [&] { return service->requests_to("/api/companion/me").size(); };
    const std::size_t checked = checks();
    change_money("1", 10);
    configure(unreachable_origin());
    pass_at(10);
    pass_at(12);
    StatusSnapshot seen = status->snapshot();
    ASSERT_TRUE(seen.server_problem);
    EXPECT_TRUE(seen.server_problem->starts_with("server: network error")) << *seen.server_problem;
    // The failed upload is kept, and the window leaves it out while the server row says the same.
    ASSERT_TRUE(seen.upload_problem);
    EXPECT_TRUE(seen.upload_problem->starts_with("upload failed: retail/")) << *seen.upload_problem;
    EXPECT_TRUE(seen.upload_unanswered);
    // Losing the network says nothing about the link, so the account found earlier stays.
    EXPECT_EQ(seen.account, "Tester");
    // Looked for again at the next pass, and every 5 s while it stays away.
    // The texts may differ in the time the refused connect took ("after 0 ms", "after 2 ms").
    pass_at(13);
    const auto again = status->snapshot().server_problem;
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->starts_with("server: network error")) << *again;

    // Back: the next of those checks clears the problem, long before the minutely sync, which
    // sends the upload left over; the failed upload shows until then.
    configure(service->origin());
    pass_at(17);
    EXPECT_EQ(checks(), checked);
    pass_at(18);
    EXPECT_EQ(checks(), checked + 1);
    seen = status->snapshot();
    EXPECT_FALSE(seen.server_problem);
    // An answered link check proves only that the service is back. The upload itself has not been
    // sent yet.
    EXPECT_TRUE(seen.upload_problem);
    EXPECT_EQ(seen.account, "Tester");
    EXPECT_EQ(state_posts(), first);
    pass_at(72);
    EXPECT_GT(state_posts(), first);
    EXPECT_EQ(status->snapshot().upload_problem, std::nullopt);
}

TEST_F(Worker, AnUploadWithoutAnAnswerWhileTheServiceAnswersShowsUntilAnUploadWorks) {
    open();
    pass_at(0);
    // A reply past the client's body limit is no answer either, as one held past the time limit
    // is, without the 30 s wait; the link check is answered meanwhile.
    service->set_reply("POST", k_state, fake::Reply::json(200, std::string(client::k_max_body_bytes + 1, ' ')));
    pass_at(2);
    ASSERT_GT(state_posts(), 0u);
    StatusSnapshot seen = status->snapshot();
    ASSERT_TRUE(seen.server_problem);
    EXPECT_EQ(*seen.server_problem, "server: network error: response body is larger than 10485760 bytes");
    // The link check 5 s later is answered: the server row goes, the failed upload stays.
    pass_at(7);
    seen = status->snapshot();
    EXPECT_EQ(seen.server_problem, std::nullopt);
    EXPECT_EQ(seen.upload_problem,
              "upload failed: retail/Silver Hand/Borin: network error: response body is larger than 10485760 bytes");
    pass_at(30);
    // No upload has gone through since the one at 2, so its failure still shows, although the link
    // has been checked with success in between.
    EXPECT_TRUE(status->snapshot().upload_problem);

    service->clear_replies();
    change_money("1", 40);
    pass_at(40);
    pass_at(42);
    EXPECT_EQ(status->snapshot().upload_problem, std::nullopt);
}

TEST_F(Worker, ALinkCheckThatTheServiceFailedIsMadeAgainSoonerThanOneItRefused) {
    const struct {
        // After a 503 the next check comes 5 s later, so there is none at 4 and one at 5. After a
        // 404 it comes 15 s later, with none at 14.
        int status;
        int wait;
    } cases[] = {{503, 5}, {404, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A new status for each case, so that neither account nor problem is carried over. The
        // service keeps its record of requests, which is why the counts below are relative.
        status = std::make_shared<SharedStatus>();
        service->queue_reply("GET", "/api/companion/me", fake::Reply::json(c.status, R"({"error":"x"})"));
        open();
        const auto checks = [&] { return service->requests_to("/api/companion/me").size(); };
        pass_at(0);
        const std::size_t failed = checks();
        ASSERT_TRUE(status->snapshot().server_problem);
        pass_at(c.wait - 1);
        EXPECT_EQ(checks(), failed);
        pass_at(c.wait);
        EXPECT_EQ(checks(), failed + 1);
        EXPECT_EQ(status->snapshot().account, "Tester");
        EXPECT_EQ(status->snapshot().server_problem, std::nullopt);
    }
}

TEST_F(Worker, ABrokenSettingsFileKeepsTheLastGoodSettingsAndIsLoggedOnce) {
    const fs::path file = settings() / "companion.json";
    const std::string good = base::read_file(file).value();
    // A fixed wall time makes the timestamp in the log lines predictable.
    const auto wall = std::chrono::system_clock::time_point(seconds(1'700'000'000));
    const auto write = [&](std::string_view text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; };
    // The log file may not exist before the first warning, and a missing one reads as empty.
    const auto log = [&] { return base::read_file(settings() / "app.log").value_or(""); };
    const std::string warning = fmt::format(
        "1700000000 [settings] warning: {} cannot be used (EOF while parsing an object at line 1 column 2); "
        "using defaults until it is fixed (the next save moves it to {}.broken)\n",
        file.string(), file.string());
    open();
    worker->pass(start, wall);
    // Broken while the worker runs: the settings read last stay in force, so the sync still
    // goes to the stand-in service, and the file is named once.
    write("{");
    worker->pass(start + seconds(1), wall);
    worker->pass(start + seconds(2), wall);
    EXPECT_GT(state_posts(), 0u);
    EXPECT_EQ(status->snapshot().account, "Tester");
    EXPECT_EQ(log(), warning);
    // Mended and broken again: named again.
    write(good);
    // A pass has to see the good file in between. It ends the first breakage, so the next one
    // counts as new and is logged again.
    worker->pass(start + seconds(3), wall);
    write("{");
    worker->pass(start + seconds(4), wall);
    EXPECT_EQ(log(), warning + warning);
    // A worker that starts on the broken file names it at its first pass.
    open();
    worker->pass(start, wall);
    worker->pass(start + seconds(1), wall);
    EXPECT_EQ(log(), warning + warning + warning);
}

TEST_F(Worker, ACheckShowsAsUnderWayUntilItsResult) {
    open();
    std::atomic<bool> under_way{false};
    // The observer is called while the pass is still waiting for its answer, the one moment at
    // which the running check can be seen. The flag is atomic because the call may come from
    // another thread.
    service->set_observer([&](const fake::RecordedRequest& request, int) {
        if (request.path != "/api/companion/me") return;
        under_way = status->read([](const StatusSnapshot& s) { return s.link_check_running && !s.link_checked; });
    });
    pass_at(0);
    // The observer refers to a local variable of the test, so it is taken out before that variable
    // goes.
    service->set_observer(nullptr);
    EXPECT_TRUE(under_way);
    const StatusSnapshot seen = status->snapshot();
    EXPECT_FALSE(seen.link_check_running);
    EXPECT_EQ(seen.account, "Tester");
}

TEST_F(Worker, ARecheckAskedWhileACheckRunsIsNotLost) {
    open();
    // A link completes in the window while the worker's first check waits for the service.
    std::atomic<int> checks{0};
    // The recheck is asked for during the first request and no later one. When that check finishes
    // it must not set link_checked, or the request made in the meantime would be lost.
    service->set_observer([&](const fake::RecordedRequest& request, int) {
        if (request.path == "/api/companion/me" && ++checks == 1) force_link_recheck(*status);
    });
    pass_at(0);
    EXPECT_FALSE(status->snapshot().link_checked);
    EXPECT_FALSE(status->snapshot().link_check_running);
    pass_at(1);
    // One check at each pass: the first result did not settle the matter, the second did.
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(status->snapshot().link_checked);
    EXPECT_EQ(status->snapshot().account, "Tester");
    service->set_observer(nullptr);
}

TEST_F(Worker, AnUnlinkWhileTheServiceIsOutEndsTheQuickRechecks) {
    configure(unreachable_origin());
    open();
    pass_at(0);
    ASSERT_TRUE(status->snapshot().server_problem);
    auto context = companion::open_app_context({.config_dir = settings()}, credentials);
    ASSERT_TRUE(context && companion::token_store(*context)->remove());
    force_link_recheck(*status);
    // Reads of the store stand in for checks, since the unreachable service records no requests.
    const std::size_t unlinked = credentials->reads;
    pass_at(1);
    const std::size_t checked = credentials->reads;
    ASSERT_GT(checked, unlinked) << "the check the unlink asked for";
    const StatusSnapshot seen = status->snapshot();
    EXPECT_FALSE(seen.account);
    EXPECT_FALSE(seen.token_unconfirmed);
    EXPECT_FALSE(seen.server_problem);
    // No token to check: the next check is the 300 s one.
    for (int second = 2; second <= 300; ++second) pass_at(second);
    // A recheck every 5 s would have read the store many times by now. The minutely syncs that
    // fall due in this stretch must not read it either. The unlink was handled at 1, so the next
    // check comes at 301.
    EXPECT_EQ(credentials->reads - checked, 0u);
    pass_at(301);
    EXPECT_GT(credentials->reads, checked);
}

TEST_F(Worker, AWindowUnlinkIsSeenAtTheNextPass) {
    open();
    pass_at(0);
    ASSERT_EQ(status->snapshot().account, "Tester");
    auto context = companion::open_app_context({.config_dir = settings()}, credentials);
    ASSERT_TRUE(context && companion::token_store(*context)->remove());
    force_link_recheck(*status);
    pass_at(1);
    EXPECT_FALSE(status->snapshot().account);
    pass_at(5);
    // The first sync would have been due at 2. The token was gone by then, so nothing is sent.
    EXPECT_EQ(state_posts(), 0u);
}

}  // namespace
}  // namespace brimvale::desktop

namespace brimvale::desktop {
namespace {

TEST_F(Worker, RefusedUploadsAreNoRowsAndShowUntilAnUploadGoesThrough) {
    // One refusal for each of the two characters in the sample. Unlike a 401, a 500 does not stop
    // the sync, so both uploads are tried.
    for (int i = 0; i < 2; ++i) {
        service->queue_reply("POST", std::string(k_state), fake::Reply::json(500, R"({"error":"unavailable"})"));
    }
    open();
    pass_at(0);
    pass_at(2);
    ASSERT_EQ(state_posts(), 2u);
    StatusSnapshot seen = status->snapshot();
    EXPECT_TRUE(seen.uploads.empty()) << "the copies are there, but the service has none of them";
    ASSERT_TRUE(seen.upload_problem);
    EXPECT_TRUE(seen.upload_problem->starts_with("upload failed: retail/")) << *seen.upload_problem;
    EXPECT_TRUE(seen.upload_problem->ends_with(": 500 unavailable")) << *seen.upload_problem;

    change_money("1", 10);
    pass_at(10);
    pass_at(12);
    seen = status->snapshot();
    EXPECT_EQ(seen.upload_problem, std::nullopt);
    // The edit touched one character, yet two rows appear: the other one's refused upload was sent
    // again in the same sync.
    EXPECT_EQ(seen.uploads.size(), 2u);
}

TEST(WorkerThread, OneThatCannotOpenItsSettingsFolderLeavesNoCheckUnderWay) {
    TempDir dir;
    // A plain file where the parent folder should be makes it impossible to create the settings
    // folder, whatever rights the test runs with.
    std::ofstream(dir.path() / "file") << "";
    auto status = std::make_shared<SharedStatus>();
    // Set beforehand, as if a check had been announced. If the thread ended without clearing it,
    // the status would report a running check for good.
    status->update([](StatusSnapshot& s) { s.link_check_running = true; });
    run_sync_worker({.config_dir = dir.path() / "file" / "settings"}, status,
                    std::make_shared<testing::RecordingWindow>());
    EXPECT_FALSE(status->snapshot().link_check_running);
}

TEST(AppLog, TheWorkersOutputGoesIntoTheAppLogLineByLine) {
    TempDir dir;
    // The log takes its clock as a function, so the test can fix the timestamp.
    AppLogOutput output(dir.path(), [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
    output.err("upload of A failed, will retry: network error\n");
    // One call with two lines gives two log lines, each with its own time and tag. The indentation
    // is kept, and the final newline adds no empty line.
    output.out("uploaded B (10 bytes): first sync\n  copy: /x\n");
    EXPECT_EQ(base::read_file(dir.path() / "app.log").value(),
              "1700000000 [sync] upload of A failed, will retry: network error\n"
              "1700000000 [sync] uploaded B (10 bytes): first sync\n"
              "1700000000 [sync]   copy: /x\n");
}

}  // namespace
}  // namespace brimvale::desktop
