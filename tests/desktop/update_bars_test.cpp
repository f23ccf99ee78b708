/*
 * Runs the update bar frame by frame against scripted services and a hand-moved clock, with the
 * drawn texts recorded. A test sets the script's answers first, because the next frame may start a
 * check or install on another thread; it then pumps frames until the state moves on and looks at
 * the recorded texts, the script's counters and the exit code. The script is held by shared
 * pointers, so a detached thread can still use it after the fixture is gone.
 */
#include "desktop/update_bars.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "recording_ui.h"
#include "temp_dir.h"
#include "update/auto_install.h"

namespace brimvale::desktop {
namespace {

namespace fs = std::filesystem;
using companion::testing::TempDir;
using testing::RecordingUi;

/// The updater's answers, shared with the detached check and install threads.
struct Script {
    // Taken by the services around the answers, the log and the relaunch arguments. The tests set
    // answers without it, which is why they do so while no check or install is running.
    std::mutex mutex;
    // Three outcomes: an error when the check failed, an empty optional when there is no release,
    // and a manifest when there is one. The default is the second.
    std::expected<std::optional<update::Manifest>, std::string> check = std::optional<update::Manifest>{};
    std::expected<void, std::string> install = {};
    std::optional<std::string> prepare_error;
    std::vector<std::string> log;
    std::vector<std::string> relaunch_args;
    std::atomic<int> checks{0};
    std::atomic<int> installs{0};
    std::optional<int> exit_code;
};

update::Manifest release(std::string notes = "Faster pulls.") {
    update::Manifest manifest;
    manifest.version = "0.4.1";
    manifest.notes = std::move(notes);
    return manifest;
}

class Bars : public ::testing::Test {
protected:
    // The bars are built in the body, after the script and the folder exist, since the services
    // capture them here.
    Bars() {
        context.config_dir = dir.path();
        // The services copy this pointer and not `this`, so each keeps the script alive by itself.
        // Only the clock captures the fixture.
        const std::shared_ptr<Script> shared = script;
        bars.emplace(
            UpdateServices{
                .check = [shared](const companion::AppContext&) {
                    ++shared->checks;
                    std::lock_guard lock(shared->mutex);
                    return shared->check;
                },
                .prepare_install = [shared](const companion::AppContext&, const update::Manifest&,
                                            const std::vector<std::string>& args)
                    -> std::expected<std::function<std::expected<void, std::string>()>, std::string> {
                    std::lock_guard lock(shared->mutex);
                    // Recorded before the error is looked at, so the arguments are there even when
                    // preparing fails.
                    shared->relaunch_args = args;
                    if (shared->prepare_error) return std::unexpected(*shared->prepare_error);
                    // Preparing only hands back the install; nothing is counted until the returned
                    // function is called. It takes the mutex anew, which works because the lock
                    // above has ended with the return.
                    return [shared] {
                        ++shared->installs;
                        std::lock_guard inner(shared->mutex);
                        return shared->install;
                    };
                },
                .log = [shared](const fs::path&, const std::string& line) {
                    std::lock_guard lock(shared->mutex);
                    shared->log.push_back(line);
                },
                .load_auto_install = [](const fs::path& folder) { return update::load_auto_install(folder); },
                .exit_process = [shared](int code) { shared->exit_code = code; },
                .now = [this] { return now; },
            },
            std::optional<fs::path>("/settings"));
    }

    void frame() {
        // A click set by a test before frame() has to survive this call, since the bar asks for it
        // while drawing.
        ui.begin_frame();
        bars->frame(context, ui);
    }
    /// Frames until the state is no longer `T`.
    template <typename T>
    void until_not() {
        // Gives up after 500 rounds of at least 5 ms, about 2.5 s. The frame inside the loop
        // matters: the state is advanced by drawing, not by waiting alone. If the state is already
        // another one, no frame runs.
        for (int i = 0; i < 500 && std::holds_alternative<T>(bars->state()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frame();
        }
        // A failed ASSERT here leaves only this helper; the calling test goes on with its next
        // line.
        ASSERT_FALSE(std::holds_alternative<T>(bars->state()));
    }

    TempDir dir;
    companion::AppContext context;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::chrono::steady_clock::time_point now{};
    RecordingUi ui;
    // Declared last, so it is destroyed first, while the clock its service reads still exists.
    std::optional<UpdateBars> bars;
};

TEST_F(Bars, AutomaticInstallAtStartInstallsWithoutAClickAndEndsTheProcess) {
    // Written before the first frame, because the setting counts only for the check at the start.
    ASSERT_TRUE(update::save_auto_install(dir.path(), true));
    script->check = release();
    frame();
    until_not<update_state::Checking>();
    ASSERT_TRUE(std::holds_alternative<update_state::Installing>(bars->state()));
    EXPECT_NE(ui.find("Installing v0.4.1: downloading and verifying. Brimvale restarts when done."), nullptr);
    until_not<update_state::Installing>();
    EXPECT_EQ(script->exit_code, 0);
    // The folder passed on is the constructor's "/settings", not context.config_dir, which is
    // where update.json was saved.
    EXPECT_EQ(script->relaunch_args, (std::vector<std::string>{"--after-update", "--config-dir", "/settings"}));
}

TEST_F(Bars, WithoutAutomaticInstallTheBarWaitsForTheClick) {
    script->check = release();
    frame();
    until_not<update_state::Checking>();
    frame();
    const auto* headline = ui.find("Brimvale v0.4.1 is available (you have v0.4.0)");
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(headline->color, palette::orange);
    EXPECT_TRUE(headline->strong);
    EXPECT_NE(ui.find("Update to v0.4.1", "primary"), nullptr);
    EXPECT_NE(ui.find("What's new", "section"), nullptr);
    EXPECT_EQ(ui.find("Faster pulls."), nullptr);  // closed at first
    // Turning automatic installs on now changes nothing before the next start.
    ASSERT_TRUE(update::save_auto_install(dir.path(), true));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(script->installs, 0);

    // The answer is replaced before the click, as the click starts the install that reads it.
    script->install = std::unexpected(std::string("the update was rolled back: the new program exited (exit code: 3)"));
    ui.click("Update to v0.4.1");
    frame();
    until_not<update_state::Installing>();
    // A failed install must not end the process, or the user would be left without a running
    // program.
    EXPECT_FALSE(script->exit_code);
    frame();
    EXPECT_NE(ui.find("The update did not install; you are still on this version."), nullptr);
    const auto* reason = ui.find("the update was rolled back: the new program exited (exit code: 3)");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->color, palette::muted);
}

TEST_F(Bars, NoReleaseOrAFailedCheckShowsNothingAndChecksAgainADayLater) {
    script->check = std::unexpected(std::string("network error: refused"));
    frame();
    until_not<update_state::Checking>();
    frame();
    EXPECT_EQ(ui.find("", "bar"), nullptr);
    EXPECT_EQ(script->log, std::vector<std::string>{"update check failed: network error: refused"});
    // One second short of a day (86400 s) after the first check, so the count must stay at 1. The
    // next second completes the day and starts the second check.
    now += std::chrono::seconds(86399);
    frame();
    EXPECT_EQ(script->checks, 1);
    now += std::chrono::seconds(1);
    script->check = release("");
    frame();
    until_not<update_state::Checking>();
    EXPECT_EQ(script->checks, 2);
    frame();
    // The daily check only shows the bar, and empty notes give no section.
    EXPECT_NE(ui.find("Update to v0.4.1"), nullptr);
    EXPECT_EQ(ui.find("What's new"), nullptr);
}

TEST_F(Bars, AnUpdateContextThatCannotBeBuiltFailsAtOnce) {
    script->check = release();
    script->prepare_error = "cannot find the running exe: gone";
    frame();
    until_not<update_state::Checking>();
    ui.click("Update to v0.4.1");
    // The first frame takes the click and fails while preparing, with no thread to wait for; the
    // second draws the failure.
    frame();
    frame();
    EXPECT_NE(ui.find("cannot find the running exe: gone"), nullptr);
    EXPECT_EQ(script->installs, 0);
}

TEST(UpdateRelaunch, ArgumentsNameTheSettingsFolderOnlyWhenGiven) {
    EXPECT_EQ(relaunch_arguments(std::nullopt), std::vector<std::string>{"--after-update"});
    EXPECT_EQ(relaunch_arguments(fs::path("/a b")), (std::vector<std::string>{"--after-update", "--config-dir", "/a b"}));
}

TEST(AutoUpdateSetting, ShowsAndWritesUpdateJson) {
    TempDir dir;
    RecordingUi ui;
    auto_update_setting(ui, dir.path());
    ASSERT_NE(ui.find("Install updates automatically"), nullptr);
    EXPECT_EQ(ui.find("Install updates automatically")->checked, false);
    EXPECT_NE(ui.find("Installed at the next start. Updates come only from brimvale.app and are checksum-verified."),
              nullptr);
    // The click takes effect when the setting is drawn again, and that second drawing writes the
    // file.
    ui.click("Install updates automatically");
    ui.begin_frame();
    auto_update_setting(ui, dir.path());
    EXPECT_TRUE(update::load_auto_install(dir.path()));
}

}  // namespace
}  // namespace brimvale::desktop
