/*
 * Runs the real CompanionApp against the fixture's services and checks what it decides: which
 * setup step comes first, what it writes to its settings files, and whether a close ends the
 * program or hides the window. A test usually prepares the detection result and the settings on
 * disk, makes the app, feeds it through `status`, `tray_events` or `now`, and runs a frame before
 * it looks. The app's clock moves only when a test changes `now`, while detection runs on real
 * threads; that is why clock steps and short real sleeps stand side by side.
 */
#include "desktop/app.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/atomic_file.h"
#include "companion/config.h"
#include "desktop/ui_settings.h"
#include "view_rows.h"

namespace brimvale::desktop {
namespace {

namespace fs = std::filesystem;

/// The application object's own behaviour: detection, tray, closing, settings.
using testing::rows;

class App : public testing::AppFixture {};

// Follows one start from the search to the status screen. The tray is refreshed from the first
// frame on, before any step is chosen.
TEST_F(App, TheFirstResultWithEverythingDoneShowsTheStatusScreen) {
    detect_next(found(true));
    auto app = make();
    EXPECT_EQ(shell.themes, 1);
    EXPECT_EQ(shell.textures, std::vector<std::string>{"logo"});
    frame(*app);
    EXPECT_NE(ui.find("Looking for World of Warcraft..."), nullptr);
    EXPECT_EQ(refreshes.back().text, "setup needed");
    // `link_checked` is still false here: a known account alone is enough to settle the step.
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    until_detected(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::Ready);
    EXPECT_TRUE(app->wizard().setup_complete);
    // With the account known and the link checked, the tray goes from "setup needed" to syncing.
    status->update([](StatusSnapshot& s) { s.link_checked = true; });
    frame(*app);
    EXPECT_EQ(refreshes.back().status, TrayStatus::Syncing);
    EXPECT_EQ(refreshes.back().text, "syncing as Tester");
}

// The step is held back until the link is known or 10 s have passed on the app's clock. All cases
// are still pending at 9 s. Three settle there because the answer arrives; the last gets no answer
// and settles at 9 + 1 = 10 s on the link step.
TEST_F(App, AFirstResultThatNeedsTheLinkWaitsForTheFirstLinkCheck) {
    struct Case {
        const char* name;
        std::optional<std::string> account;
        bool link_checked;
        bool token_unconfirmed;
        /// Beyond the 9 s every case waits first.
        std::chrono::seconds later;
        WizardStep step;
    };
    const Case cases[] = {
        {"linked before this start", "Tester", true, false, std::chrono::seconds(0), WizardStep::Ready},
        {"checked, the token refused or none", std::nullopt, true, false, std::chrono::seconds(0),
         WizardStep::LinkAccount},
        // A start before the network is up: the stored token still counts.
        {"checked, the service unreachable", std::nullopt, true, true, std::chrono::seconds(0), WizardStep::Ready},
        {"no answer within 10 s", std::nullopt, false, false, std::chrono::seconds(1), WizardStep::LinkAccount},
    };
    // Each round makes a new app, and its worker start replaces `status`. `now` is not reset, so
    // the waits count from each app's own start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detect_next(found(true));
        auto app = make();
        // until_detected() would not do here: it waits for `pending` to clear, and that must stay
        // set. This loop waits only for the installs to arrive.
        for (int i = 0; i < 500 && app->detection().installs.empty(); ++i) {
            frame(*app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(app->detection().installs.empty());
        // One second short of the limit, with the result in but no word on the link.
        now += std::chrono::seconds(9);
        frame(*app);
        EXPECT_TRUE(app->wizard().pending);
        EXPECT_NE(ui.find("Looking for World of Warcraft..."), nullptr);

        status->update([&](StatusSnapshot& s) {
            s.account = c.account;
            s.link_checked = c.link_checked;
            s.token_unconfirmed = c.token_unconfirmed;
        });
        now += c.later;
        frame(*app);
        EXPECT_FALSE(app->wizard().pending);
        EXPECT_EQ(app->wizard().step, c.step);
        // Only the Ready step counts as finished setup; the link step leaves it open.
        EXPECT_EQ(app->wizard().setup_complete, c.step == WizardStep::Ready);
    }
}

// A check that is known to be running lifts the 10 s limit. Without that, a slow keyring would
// send a linked player to the link step.
TEST_F(App, AFirstLinkCheckThatAnswersLateIsWaitedFor) {
    // The keyring or the service takes longer than 10 s to answer a linked player's start.
    detect_next(found(true));
    auto app = make();
    status->update([](StatusSnapshot& s) { s.link_check_running = true; });
    ASSERT_TRUE(frames_until(*app, [&] { return !app->detection().installs.empty(); }));
    // Far beyond the 10 s that settle the step when no check is running.
    now += std::chrono::seconds(45);
    frame(*app);
    EXPECT_TRUE(app->wizard().pending);
    EXPECT_NE(ui.find("Looking for World of Warcraft..."), nullptr);

    // The check ends without an account but with an unconfirmed token, which counts as linked, so
    // setup is complete.
    status->update([](StatusSnapshot& s) {
        s.link_check_running = false;
        s.link_checked = true;
        s.token_unconfirmed = true;
    });
    frame(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::Ready);
    EXPECT_TRUE(app->wizard().setup_complete);
}

// Saving the found folder must change that one setting in the file as it is now, not write back
// the copy the app loaded at its start.
TEST_F(App, TheFoundGameIsSavedWithoutUndoingAConsoleChange) {
    detect_next(found(false));
    auto app = make();
    // The console program pauses sync while the window runs.
    auto config = companion::Config::load(dir.path());
    // Written after the app has read its settings, so the app's own copy still has sync running.
    // Saving that copy whole would lose the pause.
    config.paused = true;
    ASSERT_TRUE(companion::Config::save(dir.path(), config));
    until_detected(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::InstallAddon);
    const auto saved = companion::Config::load(dir.path());
    EXPECT_EQ(saved.wow_dir, "/games/wow");
    EXPECT_TRUE(saved.paused);
}

// Two limits at once: an unforced run starts no sooner than 3000 ms after the last, and a forced
// one does not start while another is unfinished or its result has not been taken in.
TEST_F(App, DetectionRunsAtMostEveryThreeSecondsUnlessForced) {
    auto app = make();
    until_detected(*app);
    EXPECT_EQ(detector->runs, 1);
    // 2999 ms is one short of the interval; the single millisecond added below reaches 3000 and
    // starts the second run.
    now += std::chrono::milliseconds(2999);
    frame(*app);
    EXPECT_EQ(detector->runs, 1);
    now += std::chrono::milliseconds(1);
    frame(*app);
    app->start_detection(true);  // another runs, or has ended unseen: at most one at a time
    // The counter goes up on the detection thread, so it may lag behind the call. No frame runs in
    // this loop, so the app does not take in the second result yet.
    for (int i = 0; i < 500 && detector->runs < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A run started wrongly would have begun by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // This frame can take in the second result. No clock time has passed since that run began, so
    // it must not start a third.
    frame(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(detector->runs, 2);
}

// Toggling once for each event would end where it began, with sync running. A saved `paused` shows
// that the pair counted as one.
TEST_F(App, TwoPauseEventsInOneFrameToggleOnce) {
    auto app = make();
    ASSERT_TRUE(tray_events);
    tray_events->send(TrayEvent::TogglePause);
    tray_events->send(TrayEvent::TogglePause);
    frame(*app);
    EXPECT_TRUE(companion::Config::load(dir.path()).paused);
}

// The file is broken behind the app's back. The save must then start from the settings last read,
// or the url and the combat setting would be lost with the broken text.
TEST_F(App, AToggleOverABrokenSettingsFileKeepsTheSettingsReadLast) {
    auto app = make({.url = "https://brimvale.example"});
    app->set_combat_enabled(true);
    const fs::path file = dir.path() / "companion.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "{";
    app->set_paused(true);
    const auto saved = companion::Config::read(dir.path());
    EXPECT_FALSE(saved.broken);
    EXPECT_EQ(saved.value.url, "https://brimvale.example");
    EXPECT_TRUE(saved.value.combat_enabled);
    EXPECT_TRUE(saved.value.paused);
    // The broken text is moved aside before the new file is written, so nothing the user had is
    // thrown away.
    EXPECT_EQ(base::read_file(dir.path() / "companion.json.broken").value(), "{");
}

TEST_F(App, SettingsThatCannotBeReadOrSavedAreShown) {
    const fs::path file = dir.path() / "companion.json";
    std::ofstream(file, std::ios::binary) << R"({"url": "https://brimvale.example", )";
    auto app = make();
    // The text written above is 36 characters long, so the parser meets its end at column 37.
    const std::string read_problem =
        "companion.json could not be read: EOF while parsing an object at line 1 column 37 (kept as companion.json.broken)";
    // The problem is known as soon as the app is made, before any frame.
    EXPECT_EQ(app->problems(), std::vector<std::string>{read_problem});
    EXPECT_EQ(base::read_file(dir.path() / "companion.json.broken").value(), R"({"url": "https://brimvale.example", )");
    frame(*app);
    EXPECT_EQ(rows(ui.within("scroll", 0)).front(), "red " + read_problem);

    // Something in the way of the temporary file: every save fails until it is gone.
    fs::create_directories(dir.path() / "companion.tmp" / "in-the-way");
    // The folder at companion.tmp is not empty, so it can be neither opened as a file nor replaced
    // by one. The save problem joins the read problem instead of taking its place.
    app->set_paused(true);
    ASSERT_EQ(app->problems().size(), 2U);
    // Only the beginning is compared, because the rest is the system's own wording.
    EXPECT_TRUE(app->problems()[1].starts_with(
        fmt::format("settings cannot be saved: write {}: ", (dir.path() / "companion.tmp").string())))
        << app->problems()[1];
    // Now the other file is blocked and companion.tmp is free again, so it is the save of the ui
    // settings that fails.
    fs::create_directories(dir.path() / "ui.tmp" / "in-the-way");
    fs::remove_all(dir.path() / "companion.tmp");
    app->set_keep_in_tray(true);
    EXPECT_TRUE(app->problems()[1].starts_with("settings cannot be saved: write ")) << app->problems()[1];
    // A good save of companion.json clears the save problem, although ui.tmp is still blocked. The
    // read problem stays, as it tells of something that happened at the start.
    app->set_paused(true);
    EXPECT_EQ(app->problems(), std::vector<std::string>{read_problem});
}

// Quit in the tray asks the window to close. The close that follows must not be cancelled, or the
// program would stay in the tray it was told to leave.
TEST_F(App, QuitClosesForGood) {
    auto app = make();
    tray_events->send(TrayEvent::Quit);
    frame(*app);
    EXPECT_EQ(shell.handle->requests().back(), "close");
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true, .tray_notice_shown = true}));
    EXPECT_FALSE(frame(*app, true).close_cancelled);
}

// The first close to the tray is cancelled, but the window stays until the notice is answered, so
// that the user can read it. Later closes hide the window at once.
TEST_F(App, TheFirstCloseToTrayShowsTheNoticeOnce) {
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true, .tray_notice_shown = false}));
    detect_next(found(true));
    auto app = make();
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    until_detected(*app);
    ASSERT_TRUE(app->wizard().setup_complete);

    EXPECT_TRUE(frame(*app, true).close_cancelled);
    EXPECT_TRUE(app->notice_open());
    EXPECT_NE(ui.find("Brimvale is still running in the tray. Right-click its icon to quit."), nullptr);
    // A second close while it shows stacks nothing.
    EXPECT_TRUE(frame(*app, true).close_cancelled);
    const auto texts = ui.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("OK")), 1);
    // Drops earlier requests, so the list below holds only what the answer caused.
    shell.handle->clear();
    // The click is taken up by the next frame, so nothing has changed until frame() has run.
    ui.click("OK");
    frame(*app);
    EXPECT_FALSE(app->notice_open());
    EXPECT_EQ(shell.handle->requests(), std::vector<std::string>{"hide"});
    EXPECT_EQ(load_ui_settings(dir.path()), (UiSettings{.keep_in_tray = true, .tray_notice_shown = true}));

    shell.handle->clear();
    EXPECT_TRUE(frame(*app, true).close_cancelled);
    EXPECT_FALSE(app->notice_open());
    EXPECT_EQ(shell.handle->requests(), std::vector<std::string>{"hide"});
}

// Escape must do all that OK does: close the notice, hide the window and store that the notice was
// shown. Without the last, it would come back on the next close.
TEST_F(App, EscapeAnswersTheTrayNoticeAsOkDoes) {
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true, .tray_notice_shown = false}));
    detect_next(found(true));
    auto app = make();
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    until_detected(*app);
    EXPECT_TRUE(frame(*app, true).close_cancelled);
    ASSERT_TRUE(app->notice_open());
    shell.handle->clear();
    ui.press_escape();
    frame(*app);
    EXPECT_FALSE(app->notice_open());
    EXPECT_EQ(shell.handle->requests(), std::vector<std::string>{"hide"});
    EXPECT_EQ(load_ui_settings(dir.path()), (UiSettings{.keep_in_tray = true, .tray_notice_shown = true}));
}

// Closing to the tray needs both a finished setup and the setting. The first app has the setting
// but no finished setup; the second has finished setup but not the setting.
TEST_F(App, CloseEndsTheProgramDuringSetupOrWithoutKeepInTray) {
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true, .tray_notice_shown = true}));
    auto during_setup = make();
    EXPECT_FALSE(frame(*during_setup, true).close_cancelled);

    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = false, .tray_notice_shown = true}));
    detect_next(found(true));
    auto app = make();
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    until_detected(*app);
    EXPECT_FALSE(frame(*app, true).close_cancelled);
}

// Here the wizard is open again, yet a close still hides the window. An app that was set up once
// differs from one in its first setup, where a close ends the program.
TEST_F(App, RunningSetupAgainKeepsClosingToTheTray) {
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true, .tray_notice_shown = true}));
    detect_next(found(true));
    auto app = make();
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    until_detected(*app);
    app->run_setup_again();
    frame(*app);
    ASSERT_FALSE(app->wizard().setup_complete);
    shell.handle->clear();
    EXPECT_TRUE(frame(*app, true).close_cancelled);
    EXPECT_EQ(shell.handle->requests(), std::vector<std::string>{"hide"});
}

// The app's clock goes from 0 to 12 s in steps of 100 ms. An icon at 9900 ms is the last step
// before the limit and keeps the window hidden; with no icon the window is shown at 10000 ms.
// Without a tray there is nothing to wait for, so the first frame shows it.
TEST_F(App, AStartIntoTheTrayShowsTheWindowOnlyWhenNoIconIsShownWithinTenSeconds) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        bool with_tray;
        /// When a panel shows the icon; never when none.
        std::optional<milliseconds> icon_at;
        /// When the window is shown; never when none.
        std::optional<milliseconds> shown_at;
    };
    const Case cases[] = {
        {"a panel shows the icon at once", true, milliseconds(0), std::nullopt},
        {"the panel comes up after the program", true, milliseconds(9900), std::nullopt},
        {"no panel", true, std::nullopt, milliseconds(10000)},
        {"no tray at all", false, std::nullopt, milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_tray = c.with_tray;
        // Off before the app is made, so an icon left over from the previous case is not seen.
        tray_shown = false;
        shell.handle->clear();
        const auto started = now;
        auto app = make({.start_hidden = true});
        std::optional<milliseconds> shown_at;
        for (milliseconds at{0}; at <= milliseconds(12000); at += milliseconds(100)) {
            now = started + at;
            // The tray reads this member by reference, so the frame below already sees the new
            // value.
            tray_shown = c.icon_at && at >= *c.icon_at;
            frame(*app);
            if (!shown_at && !shell.handle->requests().empty()) shown_at = at;
        }
        EXPECT_EQ(shown_at, c.shown_at);
        // The window is created hidden: nothing hides it, and it is shown at most once.
        const auto requests = shell.handle->requests();
        // The whole list is compared: a second "show" or any "hide" fails the case.
        EXPECT_EQ(requests, shown_at ? std::vector<std::string>{"show"} : std::vector<std::string>{});
    }
}

// A tray without a visible icon must not take the window, or the user would have no way back to
// it.
TEST_F(App, ATrayThatNoPanelShowsDoesNotHideTheWindow) {
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = true, .tray_notice_shown = true}));
    tray_shown = false;
    detect_next(found(true));
    auto app = make();
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    until_detected(*app);
    ASSERT_TRUE(app->wizard().setup_complete);
    // The close goes through, but here it is only a flag on the frame, so the same app can go on
    // to the second half.
    EXPECT_FALSE(frame(*app, true).close_cancelled);
    EXPECT_TRUE(shell.handle->requests().empty());
    EXPECT_FALSE(refreshes.empty());  // it still follows the status, for when a panel appears

    // A panel that appears later takes the window on the next close.
    tray_shown = true;
    EXPECT_TRUE(frame(*app, true).close_cancelled);
    EXPECT_EQ(shell.handle->requests(), std::vector<std::string>{"hide"});
}

// A plain http url is dropped at the start, so no url is set. An accepted https url loses its
// trailing slash before it is saved.
TEST_F(App, ARefusedUrlIsDroppedAndEveryFrameAsksForTheNextWithinASecond) {
    auto app = make({.url = "http://example.com"});
    EXPECT_FALSE(app->context().config.url);
    EXPECT_EQ(frame(*app).next_frame, std::chrono::seconds(1));
    auto with_url = make({.url = "https://brimvale.example/"});
    EXPECT_EQ(companion::Config::load(dir.path()).url, "https://brimvale.example");
}

}  // namespace
}  // namespace brimvale::desktop
