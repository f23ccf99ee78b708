/*
 * Runs cmd_run in-process against a local fake service, with a timer whose clock moves only by
 * what the loop asks to wait or sleep, so minutes of syncing need not pass in real time. The
 * fixture copies the sample game folder, stores a token that the service knows and stamps state
 * POSTs with the fake time. Tests compare those stamps and the recorded sleeps with the expected
 * schedule. A loop that would go on is ended by a 401 reply, which cmd_run returns as an error.
 */
#include "console/run_loop.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "client/device.h"
#include "companion/context.h"
#include "companion/output.h"
#include "fake-service/fake_service.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace brimvale::console {

using namespace companion;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

/// Time that moves only when the loop waits or sleeps, a second per pass.
class FakeTimer final : public RunTimer {
public:
    // The base instant is fixed at construction, so the differences that the loop computes are
    // exactly the waits and sleeps it asked for.
    std::chrono::steady_clock::time_point now() override { return m_start + elapsed(); }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    void sleep(std::chrono::seconds duration) override {
        // Sleeps are recorded but waits are not, which lets a test tell a rate-limit pause from
        // the ordinary passes of the loop.
        sleeps.push_back(duration);
        m_elapsed += duration.count();
    }
    bool wait_for_signal(Receiver<Signal>& signals, std::chrono::milliseconds timeout) override {
        // The cast drops fractions: 1000 ms moves the time by 1 s, while 999 ms would leave it
        // standing still.
        m_elapsed += std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
        // Called after the time has moved and before the pass goes on, so a test can change the
        // service's replies at a chosen second.
        if (on_wait) on_wait(elapsed());
        return signals.try_receive().has_value();
    }
    [[nodiscard]] std::chrono::seconds elapsed() const { return std::chrono::seconds(m_elapsed.load()); }

    std::vector<std::chrono::seconds> sleeps;
    std::function<void(std::chrono::seconds)> on_wait;

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // Atomic because the service's observer reads it through elapsed() while the loop advances it.
    std::atomic<std::int64_t> m_elapsed{0};
};

const fs::path k_sample = fs::path(BRIMVALE_SOURCE_DIR) / "examples" / "game" / "World of Warcraft";
constexpr std::string_view k_state = "/api/companion/state";

class RunLoop : public ::testing::Test {
protected:
    RunLoop() {
        fs::create_directories(dir.path() / "game" / "_retail_");
        fs::copy(k_sample / "_retail_" / "WTF", dir.path() / "game" / "_retail_" / "WTF", fs::copy_options::recursive);
        auto started = fake::FakeService::start();
        if (!started) throw std::runtime_error(started.error());
        service = std::move(*started);
        // Must be the same token as the one stored below, or the service would refuse the uploads
        // before a test asks it to.
        service->add_token("loop-token", "Tester");
        // Every state POST, stamped with the loop's time.
        service->set_observer([this](const fake::RecordedRequest& request, int) {
            if (request.method != "POST" || request.path != k_state) return;
            std::lock_guard lock(mutex);
            posted_at.push_back(timer.elapsed());
        });
        auto opened = open_app_context({.config_dir = dir.path() / "settings",
                                        .url = service->origin(),
                                        .wow_dir = dir.path() / "game"},
                                       std::make_shared<platform::MemoryCredentialStore>());
        if (!opened) throw std::runtime_error(opened.error());
        context = std::move(*opened);
        if (!token_store(context)->set("loop-token")) throw std::runtime_error("token");
    }

    /// Answers every state POST with `status`.
    void answer_state(int status) const { service->set_reply("POST", std::string(k_state), fake::Reply::json(status, "{}")); }
    // The `false` asks for the continuing loop instead of a single sync, so in these tests it
    // returns only once a reply makes it fail.
    std::expected<void, std::string> run() {
        return cmd_run(context, output, false, timer, client::PollTiming::real());
    }
    std::vector<std::chrono::seconds> posts() {
        std::lock_guard lock(mutex);
        return posted_at;
    }

    // Declared first and so destroyed last: the context and service go before the folder that
    // holds their files.
    TempDir dir;
    // Before the service, whose observer uses them until it is gone.
    FakeTimer timer;
    std::mutex mutex;
    std::vector<std::chrono::seconds> posted_at;
    std::unique_ptr<fake::FakeService> service;
    AppContext context;
    MemoryOutput output;
};

constexpr std::string_view k_rejected = "the server rejected the token (revoked?): run `link` again";

TEST_F(RunLoop, WithoutChangesAStateSyncRunsEverySixtySeconds) {
    // Failed uploads are tried again at every sync, so that each sync shows up as POSTs.
    answer_state(500);
    timer.on_wait = [this](std::chrono::seconds elapsed) {
        // 150 s lies between the syncs at 122 s and 182 s, so the sync at 182 s is the first to
        // meet the 401. The equality relies on passes of one second.
        if (elapsed == 150s) answer_state(401);
    };
    const auto ended = run();
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error(), k_rejected);
    // Two characters at each sync: 2 s after the start, then every 60 s; the 401 ends it.
    EXPECT_EQ(posts(), (std::vector<std::chrono::seconds>{2s, 2s, 62s, 62s, 122s, 122s, 182s}));
    // A 500 does not make the loop sleep; the 60 s come from its ordinary waits alone.
    EXPECT_TRUE(timer.sleeps.empty());
}

TEST_F(RunLoop, ARetryAfterPastTheSignedRangeStillSleepsTenMinutes) {
    // The values are 2^63, one more than a signed 64-bit number holds, and 2^64 - 1. Turned into
    // signed seconds before the cap, they would become negative instead of 600 s.
    for (const std::string retry_after : {"9223372036854775808", "18446744073709551615"}) {
        timer.sleeps.clear();
        service->clear_replies();
        // The queued 429 answers the first upload only; the standing 401 set after it then ends
        // the loop at the next sync.
        service->queue_reply("POST", std::string(k_state),
                             fake::Reply::json(429, "{}").with_header("Retry-After", retry_after));
        answer_state(401);
        const auto ended = run();
        ASSERT_FALSE(ended.has_value());
        EXPECT_EQ(timer.sleeps, (std::vector<std::chrono::seconds>{600s})) << retry_after;
    }
}

TEST_F(RunLoop, ARateLimitSleepsRetryAfterAtMostTenMinutes) {
    struct Case {
        std::string retry_after;
        std::chrono::seconds slept;
    };
    // 3600 s is cut to the cap of 600 s, while 30 s is below it and kept.
    for (const Case& c : {Case{"3600", 600s}, Case{"30", 30s}}) {
        timer.sleeps.clear();
        service->clear_replies();
        service->queue_reply("POST", std::string(k_state),
                             fake::Reply::json(429, "{}").with_header("Retry-After", c.retry_after));
        answer_state(401);
        const auto ended = run();
        ASSERT_FALSE(ended.has_value());
        EXPECT_EQ(ended.error(), k_rejected);
        EXPECT_EQ(timer.sleeps, (std::vector<std::chrono::seconds>{c.slept})) << c.retry_after;
    }
    // The rate limit stops its sync at the first upload; the next sync is due 60 s after the
    // limited one began, at once when the sleep was longer.
    const auto all = posts();
    // Two POSTs per case, the limited one and the refused one; the stamps are not cleared between
    // the cases.
    ASSERT_EQ(all.size(), 4U);
    // After 600 s of sleep the next sync is overdue, but one more pass of 1 s comes first. In the
    // second case 30 s of sleep leave 30 s of passes until the 60 s are full.
    EXPECT_EQ(all[1] - all[0], 600s + 1s);
    EXPECT_EQ(all[3] - all[2], 60s);
}

/// Accepts a token and forgets it at once.
class ForgetfulStore final : public platform::CredentialStore {
public:
    // Success without a value means "no token stored", which differs from a store that cannot be
    // read.
    std::expected<std::optional<std::string>, std::string> get(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    std::expected<void, std::string> set(std::string_view, std::string_view, std::string_view) override { return {}; }
    std::expected<void, std::string> remove(std::string_view, std::string_view) override { return {}; }
};

TEST_F(RunLoop, StartUpFailures) {
    // The link's page goes to a browser that does nothing.
    const testing::ScopedEnv browser("BROWSER", "true");
    // Polling for the link's approval pauses through the first function, which returns at once
    // here.
    const client::PollTiming no_wait{[](std::chrono::seconds) {}, [] { return std::chrono::steady_clock::now(); }};
    // Without the fixture's token, cmd_run has to start with linking.
    ASSERT_TRUE(token_store(context)->remove().has_value());
    service->set_reply("POST", "/api/companion/device/code", fake::Reply::json(500, "{}"));
    const auto unreachable = cmd_run(context, output, false, timer, no_wait);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_EQ(unreachable.error(), "server returned 500: unknown");
    EXPECT_EQ(output.out_text(), "Not linked yet: starting `link`.\n");

    // With the 500 gone the link goes through, so the error below comes from looking for the token
    // afterwards.
    service->clear_replies();
    context.credentials = std::make_shared<ForgetfulStore>();
    const auto forgotten = cmd_run(context, output, false, timer, no_wait);
    ASSERT_FALSE(forgotten.has_value());
    EXPECT_EQ(forgotten.error(), "linking did not store a token");
    EXPECT_TRUE(posts().empty());
}

TEST_F(RunLoop, OnceWatchesTellsOfFlavoursWithoutDataAndSyncsOnce) {
    // The folder makes the flavour known to the program, yet it holds no saved data to watch.
    fs::create_directories(dir.path() / "game" / "_classic_" / "WTF");
    const auto once = cmd_run(context, output, true, timer, client::PollTiming::real());
    ASSERT_TRUE(once.has_value()) << once.error();
    const fs::path watched = dir.path() / "game" / "_retail_" / "WTF" / "Account" / "SAMPLE" / "SavedVariables";
    const std::string out = output.out_text();
    EXPECT_TRUE(out.starts_with(
        "_classic_: no Brimvale data yet (install the addon: `brimvale-companion install-addon`, then log in)\n"
        "watching " + watched.string() + "\n"))
        << out;
    // A single run syncs at once, without the 2 s that pass before the first sync of the loop.
    EXPECT_EQ(posts(), (std::vector<std::chrono::seconds>{0s, 0s}));
}

}  // namespace
}  // namespace brimvale::console
