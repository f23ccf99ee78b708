// `run` through the built console program, against the stand-in service in this process.
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "companion/context.h"
#include "fake-service/fake_service.h"
#include "program.h"
#include "test_paths.h"

namespace brimvale::console {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::steady_clock;
using testing::Program;
using testing::read_text;
using testing::run_to_end;
using testing::write_text;

constexpr std::string_view k_state = "/api/companion/state";
constexpr std::string_view k_token = "run-token";
const fs::path k_sample = fs::path(BRIMVALE_SOURCE_DIR) / "examples" / "game" / "World of Warcraft";

/// One answered request and when it was answered.
struct Answered {
    std::string method;
    std::string path;
    std::string body;
    int status = 0;
    steady_clock::time_point at;
};

class ConsoleRun : public ::testing::Test {
protected:
    ConsoleRun() {
        // The link opens its page with xdg-open, which then hands it to a program that does nothing.
#ifndef _WIN32
        ::setenv("BROWSER", "true", 1);
#endif
        fs::copy(k_sample, game, fs::copy_options::recursive);
        // The log holds only its header when `run` starts, so that what follows is new.
        const std::string log = read_text(combat_log());
        full_log = log.substr(log.find('\n') + 1);
        write_text(combat_log(), log.substr(0, log.find('\n') + 1));

        auto started = fake::FakeService::start();
        if (!started) throw std::runtime_error(started.error());
        service = std::move(*started);
        service->set_observer([this](const fake::RecordedRequest& request, int status) {
            std::lock_guard lock(mutex);
            answered.push_back({request.method, request.path, request.body, status, steady_clock::now()});
        });
    }
    ~ConsoleRun() override { running.reset(); }

    /// The credential-store entry of the service's origin, shared with the program.
    [[nodiscard]] companion::TokenStore token_store() const {
        auto context = companion::open_app_context({.config_dir = settings, .url = service->origin()});
        if (!context) throw std::runtime_error(context.error());
        auto store = companion::token_store(*context);
        if (!store) throw std::runtime_error(store.error());
        return std::move(*store);
    }
    /// Stores a token that the service knows, as `link` would.
    void link() {
        service->add_token(std::string(k_token), "Tester");
        ASSERT_TRUE(token_store().set(k_token).has_value());
    }

    [[nodiscard]] std::vector<std::string> args(std::vector<std::string> words) const {
        words.insert(words.end(), {"--config-dir", settings.string(), "--url", service->origin(), "--wow-dir",
                                   game.string()});
        return words;
    }
    void start_run(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), "run");
        running = std::make_unique<Program>(BRIMVALE_CONSOLE_EXE, args(extra), scratch / "run");
    }
    testing::Finished command(const std::string& word) {
        return run_to_end(BRIMVALE_CONSOLE_EXE, args({word}), scratch / word);
    }

    [[nodiscard]] std::vector<Answered> posts_to(std::string_view path) {
        std::lock_guard lock(mutex);
        std::vector<Answered> found;
        for (const auto& a : answered) {
            if (a.method == "POST" && a.path == path) found.push_back(a);
        }
        return found;
    }
    /// Waits until `count` POSTs to `path` were answered.
    std::vector<Answered> wait_for_posts(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) {
        const auto until = steady_clock::now() + timeout;
        while (posts_to(path).size() < count && steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        return posts_to(path);
    }

    /// Waits until standard error holds `text`.
    bool wait_for_err(std::string_view text, std::chrono::milliseconds timeout) const {
        const auto until = steady_clock::now() + timeout;
        while (running->err().find(text) == std::string::npos) {
            if (steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    void combat_on() { ASSERT_EQ(run_to_end(BRIMVALE_CONSOLE_EXE, args({"combat", "on"}), scratch / "combat").code, 0); }

    [[nodiscard]] fs::path saved_variables() const {
        return game / "_retail_" / "WTF" / "Account" / "SAMPLE" / "SavedVariables" / "Brimvale.lua";
    }
    [[nodiscard]] fs::path combat_log() const { return game / "_retail_" / "Logs" / "WoWCombatLog.txt"; }
    /// Saves the sample with Aelwen's money changed, as the game does at a reload.
    void save_money(int money) const {
        std::string text = read_text(k_sample / "_retail_" / "WTF" / "Account" / "SAMPLE" / "SavedVariables" /
                                     "Brimvale.lua");
        const std::string was = "[\"money\"] = 123456,";
        text.replace(text.find(was), was.size(), fmt::format("[\"money\"] = {},", money));
        write_text(saved_variables(), text);
    }

    testing::ScratchDir scratch_dir;
    fs::path scratch = scratch_dir.path();
    fs::path game = scratch / "World of Warcraft";
    fs::path settings = scratch / "settings";
    std::string full_log;
    // Before the service, whose observer writes them until it is gone.
    std::mutex mutex;
    std::vector<Answered> answered;
    std::unique_ptr<fake::FakeService> service;
    std::unique_ptr<Program> running;
};

double seconds(steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST_F(ConsoleRun, LinksFirstWhenNoTokenIsStoredAndOnceSyncsOnce) {
    fake::DeviceScript script;
    script.interval = 1;
    service->set_device_script(script);
    const auto once = run_to_end(BRIMVALE_CONSOLE_EXE, args({"run", "--once"}), scratch / "once");
    ASSERT_EQ(once.code, 0) << once.out << once.err;
    EXPECT_TRUE(once.out.starts_with("Not linked yet: starting `link`.\nTo link this computer, open:\n")) << once.out;
    const std::string watching = fmt::format("watching {}\n", saved_variables().parent_path().string());
    EXPECT_NE(once.out.find("Linked. The token is stored in your OS keychain."), std::string::npos);
    EXPECT_LT(once.out.find("Linked."), once.out.find(watching)) << once.out;
    EXPECT_EQ(posts_to(k_state).size(), 2U);  // both characters are new

    // The token is kept: the next run needs no link and has nothing new to send.
    const auto again = run_to_end(BRIMVALE_CONSOLE_EXE, args({"run", "--once"}), scratch / "again");
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, watching);
    EXPECT_EQ(posts_to(k_state).size(), 2U);

    // A refused link ends `run` with its error.
    ASSERT_TRUE(token_store().remove().has_value());
    script.ending = fake::DeviceScript::Ending::Deny;
    service->set_device_script(script);
    const auto denied = run_to_end(BRIMVALE_CONSOLE_EXE, args({"run", "--once"}), scratch / "denied");
    EXPECT_EQ(denied.code, 1);
    EXPECT_EQ(denied.out.find("watching"), std::string::npos);
    EXPECT_EQ(denied.err, "error: linking was denied on the website\n");
}

TEST_F(ConsoleRun, ABurstOfSavesGivesOneSyncTwoSecondsAfterTheLast) {
    link();
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 2, 10s).size(), 2U) << running->out() << running->err();
    for (const int money : {1, 2, 3}) {
        save_money(money);
        std::this_thread::sleep_for(300ms);
    }
    const auto last_save = steady_clock::now() - 300ms;
    const auto posts = wait_for_posts(k_state, 3, 10s);
    ASSERT_EQ(posts.size(), 3U) << running->out();
    EXPECT_NE(posts[2].body.find("\"money\":3"), std::string::npos);
    const double after = seconds(posts[2].at - last_save);
    EXPECT_GE(after, 1.9);
    EXPECT_LE(after, 4.5);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(posts_to(k_state).size(), 3U);
}

TEST_F(ConsoleRun, PauseFromAnotherProcessStopsUploadsUntilResume) {
    link();
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 2, 10s).size(), 2U) << running->err();
    EXPECT_EQ(command("pause").code, 0);
    ASSERT_TRUE(running->wait_for_out("paused: nothing is uploaded\n", 5s)) << running->out();
    save_money(7);
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(posts_to(k_state).size(), 2U);
    EXPECT_EQ(command("resume").code, 0);
    ASSERT_TRUE(running->wait_for_out("resumed\n", 5s)) << running->out();
    const auto resumed_at = steady_clock::now();
    const auto posts = wait_for_posts(k_state, 3, 5s);
    ASSERT_EQ(posts.size(), 3U);
    // The change waited out the pause: it goes up in the pass that saw the resume.
    EXPECT_LT(seconds(posts[2].at - resumed_at), 1.5);
    EXPECT_NE(posts[2].body.find("\"money\":7"), std::string::npos);
}

TEST_F(ConsoleRun, ARateLimitSleepsWhatTheServerAsks) {
    link();
    // Not 3 s: the post after the wait would come as the stand-in closes its connections idle for 5 s,
    // and WinHTTP under Wine takes the one it is closing and fails ("invalid or unrecognized response").
    service->queue_reply("POST", std::string(k_state), fake::Reply::json(429, "{}").with_header("Retry-After", "4"));
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 1, 10s).size(), 1U);
    // A save during the sleep is seen when the loop wakes, and synced 2 s after that.
    save_money(9);
    const auto posts = wait_for_posts(k_state, 3, 15s);
    ASSERT_EQ(posts.size(), 3U) << running->out() << running->err();
    EXPECT_EQ(posts[0].status, 429);
    const double gap = seconds(posts[1].at - posts[0].at);
    EXPECT_GE(gap, 5.9);
    EXPECT_LE(gap, 9.0);
}

TEST_F(ConsoleRun, ARevokedTokenEndsTheRun) {
    link();
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 2, 10s).size(), 2U) << running->err();
    service->remove_token(k_token);
    save_money(5);
    const auto code = running->wait_for(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(running->err(), "error: the server rejected the token (revoked?): run `link` again\n");
}

TEST_F(ConsoleRun, ABossEncounterAppendedToTheCombatLogIsUploaded) {
    link();
    EXPECT_EQ(command("combat").code, 2);  // needs on or off
    combat_on();
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 2, 10s).size(), 2U) << running->err();
    std::ofstream(combat_log(), std::ios::app | std::ios::binary) << full_log;
    const auto uploads = wait_for_posts("/api/companion/encounters", 1, 10s);
    ASSERT_EQ(uploads.size(), 1U) << running->out() << running->err();
    EXPECT_NE(uploads[0].body.find("Mossjaw the Drowned"), std::string::npos) << uploads[0].body;
    EXPECT_EQ(uploads[0].status, 201);
}

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(ConsoleRun, ABrokenSyncStateIsNamedOnceAndKeptAsideByTheSave) {
    link();
    const fs::path file = settings / "sync-state.json";
    write_text(file, R"({"uploaded": {"retail/Silver Hand/Aelwen": )");
    const auto once = run_to_end(BRIMVALE_CONSOLE_EXE, args({"run", "--once"}), scratch / "once");
    ASSERT_EQ(once.code, 0) << once.err;
    EXPECT_TRUE(once.err.starts_with("warning: " + file.string() + " cannot be used (")) << once.err;
    EXPECT_TRUE(once.err.ends_with("(the next save moves it to " + file.string() + ".broken)\n")) << once.err;
    EXPECT_EQ(count_of(once.err, "\n"), 1U) << once.err;
    EXPECT_EQ(posts_to(k_state).size(), 2U);
    EXPECT_EQ(read_text(settings / "sync-state.json.broken"), R"({"uploaded": {"retail/Silver Hand/Aelwen": )");
    EXPECT_NE(read_text(file).find("\"uploaded\": {\n"), std::string::npos) << read_text(file);
}

TEST_F(ConsoleRun, SettingsBrokenDuringTheRunKeepTheLastGoodOnesWithOneWarning) {
    link();
    combat_on();
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 2, 10s).size(), 2U) << running->err();
    const fs::path file = settings / "companion.json";
    const std::string good = read_text(file);
    write_text(file, good.substr(0, good.size() / 2));
    ASSERT_TRUE(wait_for_err("warning: " + file.string() + " cannot be used (", 5s)) << running->err();

    // Combat stays on and the game folder stays known: pulls and saves still go up.
    std::ofstream(combat_log(), std::ios::app | std::ios::binary) << full_log;
    save_money(4);
    ASSERT_EQ(wait_for_posts("/api/companion/encounters", 1, 10s).size(), 1U) << running->out() << running->err();
    const auto states = wait_for_posts(k_state, 3, 10s);
    ASSERT_EQ(states.size(), 3U) << running->err();
    EXPECT_NE(states[2].body.find("\"money\":4"), std::string::npos);
    EXPECT_EQ(count_of(running->err(), "cannot be used"), 1U) << running->err();
    EXPECT_EQ(read_text(file), good.substr(0, good.size() / 2)) << "nothing writes over it";
}

TEST_F(ConsoleRun, AFailedPullUploadWaitsInTheOutboxAndTheNextRunSendsIt) {
    link();
    combat_on();
    service->set_reply("POST", "/api/companion/encounters", fake::Reply::json(503, R"({"error":"unavailable"})"));
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 2, 10s).size(), 2U) << running->err();
    std::ofstream(combat_log(), std::ios::app | std::ios::binary) << full_log;
    ASSERT_TRUE(wait_for_err(" not stored: server error 503 (unavailable), retrying in 30 s\n", 10s)) << running->err();
    running->stop();
    const fs::path retry = settings / "outbox" / "retry";
    ASSERT_EQ(std::distance(fs::directory_iterator(retry), fs::directory_iterator()), 1);

    service->clear_replies();
    start_run();
    const auto uploads = wait_for_posts("/api/companion/encounters", 2, 10s);
    ASSERT_EQ(uploads.size(), 2U) << running->out() << running->err();
    EXPECT_EQ(uploads[0].status, 503);
    EXPECT_EQ(uploads[1].status, 201);
    EXPECT_EQ(uploads[1].body, uploads[0].body);
    EXPECT_TRUE(running->wait_for_out(" from the retry queue\n", 5s)) << running->out();
    EXPECT_TRUE(fs::is_empty(retry));
}

TEST_F(ConsoleRun, ACombatLogReplacedByALongerOneIsReadFromItsStart) {
    link();
    combat_on();
    // Lines after the fight, long enough that the old read position lies past the fight in the new file.
    std::string filler;
    while (filler.size() < full_log.size()) filler += "1/1/2026 19:45:00.0000  ZONE_CHANGE,1519,\"Stormwind City\",0\n";
    const std::string header = read_text(combat_log());
    write_text(combat_log(), header + filler);
    start_run();
    ASSERT_EQ(wait_for_posts(k_state, 2, 10s).size(), 2U) << running->err();
    // The game starts the file anew under the same name.
    write_text(scratch / "new-log.txt", header + full_log + filler);
#ifdef _WIN32
    // Windows replaces no file that a reader holds open, and the follower holds the log only
    // while it reads.
    std::error_code renamed;
    for (int attempt = 0; attempt < 250; ++attempt) {
        fs::rename(scratch / "new-log.txt", combat_log(), renamed);
        if (!renamed) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(renamed) << renamed.message();
#else
    fs::rename(scratch / "new-log.txt", combat_log());
#endif
    const auto uploads = wait_for_posts("/api/companion/encounters", 1, 10s);
    ASSERT_EQ(uploads.size(), 1U) << running->out() << running->err();
    EXPECT_NE(uploads[0].body.find("Mossjaw the Drowned"), std::string::npos);
}

}  // namespace
}  // namespace brimvale::console
