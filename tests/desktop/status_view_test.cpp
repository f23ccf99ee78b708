/*
 * Draws the status screen from hand-made status records and compares the rows of its cards, then
 * clicks its controls and checks what reached the settings files, the wizard and the opened
 * addresses. show() replaces the shared record and draws one frame, and rows() turns a card into
 * strings that carry the colour words, the tick and the "(disabled)" mark. Cards are found by
 * position: 0 is account and game, 1 the settings, 2 the uploads. After clicking, a test draws at
 * least one more frame before it reads the result.
 */
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "companion/config.h"
#include "desktop/ui_settings.h"
#include "view_rows.h"

namespace brimvale::desktop {
namespace {

using testing::rows;

/// The status screen as drawn from the status record, and what its controls do.
class StatusScreen : public testing::AppFixture {
protected:
    // The whole record is replaced, so a field that a case leaves out falls back to its default
    // instead of keeping the value of the case before. The record is taken by value because the
    // update moves it away, while the callers pass entries of const tables.
    void show(CompanionApp& app, StatusSnapshot shown) {
        status->update([&](StatusSnapshot& record) { record = std::move(shown); });
        frame(app);
    }
};

// The cases run one after another in the same app, and the full list of rows is compared, so a row
// left over, missing or out of order fails the case.
TEST_F(StatusScreen, TheAccountAndGameCard) {
    auto app = at_status_screen();
    companion::LivePayload in_map;
    // With both a map and a zone the map's name is drawn: Dornogal, not Khaz Algar.
    in_map.map = roster::MapInfo{.name = "Dornogal"};
    in_map.zone = roster::ZoneInfo{.name = "Khaz Algar"};
    in_map.kind = "party";
    in_map.size = 3;
    in_map.in_combat = true;
    companion::LivePayload in_zone;
    // Without a map the zone's name takes its place. in_combat is left alone here, which must read
    // as "out of combat".
    in_zone.zone = roster::ZoneInfo{.name = "Nerub-ar Palace"};
    in_zone.kind = "raid";
    in_zone.size = 20;
    // Neither a map nor a zone: the place is drawn as "?", and the row still appears.
    companion::LivePayload nowhere;
    nowhere.kind = "solo";
    nowhere.size = 1;

    struct Case {
        StatusSnapshot shown;
        std::vector<std::string> rows;
    };
    // Repeated flavours are folded only when they are neighbours: retail, retail, classic-era
    // becomes two names, while retail, classic-era, retail stays three. An account gives the green
    // row. Without one, a finished check gives "Not linked", but an unconfirmed token still gives
    // "Checking link...", although link_checked is set.
    const std::vector<Case> cases = {
        {{.flavors = {"retail", "retail", "classic-era"}, .account = "Tester", .character = "Aria-Stormrage"},
         {"green Linked as Tester", "muted Character: Aria-Stormrage", "muted Game: retail, classic-era"}},
        {{.server_problem = "server: server returned 401: unauthorized", .link_checked = true},
         {"red Not linked", "red server: server returned 401: unauthorized",
          "muted Character: none yet (log in once with the addon)", "muted Game: not found"}},
        {{.server_problem = "server: network error: refused",
          .message = "Help improve Brimvale: refused",
          .link_checked = true,
          .token_unconfirmed = true},
         {"muted Checking link...", "red server: network error: refused", "red Help improve Brimvale: refused",
          "muted Character: none yet (log in once with the addon)", "muted Game: not found"}},
        // A failed upload shows, but not beside the server row when it got no answer: that row
        // says the same, and it shows again once that row goes.
        {{.account = "Tester",
          .server_problem = "server: network error: timed out",
          .upload_problem = "upload failed: A: network error: timed out",
          .upload_unanswered = true},
         {"green Linked as Tester", "red server: network error: timed out",
          "muted Character: none yet (log in once with the addon)", "muted Game: not found"}},
        {{.account = "Tester", .upload_problem = "upload failed: A: network error: timed out", .upload_unanswered = true},
         {"green Linked as Tester", "red upload failed: A: network error: timed out",
          "muted Character: none yet (log in once with the addon)", "muted Game: not found"}},
        {{.account = "Tester",
          .server_problem = "server: network error: timed out",
          .upload_problem = "upload failed: A: 500 unavailable"},
         {"green Linked as Tester", "red server: network error: timed out", "red upload failed: A: 500 unavailable",
          "muted Character: none yet (log in once with the addon)", "muted Game: not found"}},
        {{.flavors = {"retail", "classic-era", "retail"}},
         {"muted Checking link...", "muted Character: none yet (log in once with the addon)",
          "muted Game: retail, classic-era, retail"}},
        {{.group = in_map, .flavors = {"retail"}},
         {"muted Checking link...", "muted Character: none yet (log in once with the addon)", "muted Game: retail",
          "green Live: Dornogal · party (3) · in combat"}},
        {{.group = in_zone}, {"muted Checking link...", "muted Character: none yet (log in once with the addon)",
                              "muted Game: not found", "green Live: Nerub-ar Palace · raid (20) · out of combat"}},
        {{.group = nowhere}, {"muted Checking link...", "muted Character: none yet (log in once with the addon)",
                              "muted Game: not found", "green Live: ? · solo (1) · out of combat"}},
    };
    for (const auto& c : cases) {
        show(*app, c.shown);
        EXPECT_EQ(rows(ui.within("card", 0)), c.rows);
    }
}

// Two rules are checked. "Help improve" needs an account. Sharing raw logs needs both combat
// analysis and "Help improve" on, unless its box is already ticked.
TEST_F(StatusScreen, WhichSettingsCanBeChanged) {
    auto app = at_status_screen();
    using companion::ImproveStatus;
    struct Case {
        StatusSnapshot shown;
        std::vector<std::string> rows;
    };
    // The notes are compared word for word, so a change to the text on the screen has to be made
    // here as well.
    const std::string consent_note = "muted Stores text transcripts of your conversations with Brimvale (and the tools "
                                     "and findings it used) up to 30 days for quality review. No audio. Never used to "
                                     "train AI. View or delete on your account page.";
    // Which of the two notes shows depends on the two settings that sharing needs, not on its own
    // tick: the second case is unticked with this note, the third ticked with the other one.
    const std::string raw_on_note = "muted Each pull's raw log, gzipped (at most 5 MB), deleted after 30 days.";
    const std::string raw_off_note = "muted Needs Combat analysis and Help improve Brimvale.";
    const std::vector<Case> cases = {
        // No account: "Help improve" cannot change, and unknown shows unticked.
        {{.improve = ImproveStatus::Unknown},
         {"[x] Sync on", "[ ] Combat analysis (a summary after each pull)", "[ ] Help improve Brimvale (disabled)",
          consent_note, "[ ] Share full combat logs for review (disabled)", raw_off_note}},
        {{.account = "Tester", .combat_enabled = true, .improve = ImproveStatus::On},
         {"[x] Sync on", "[x] Combat analysis (a summary after each pull)", "[x] Help improve Brimvale", consent_note,
          "[ ] Share full combat logs for review", raw_on_note}},
        // Once ticked it stays enabled, so that it can be turned off.
        {{.account = "Tester", .paused = true, .raw_logs_enabled = true, .improve = ImproveStatus::Off},
         {"[ ] Sync on", "[ ] Combat analysis (a summary after each pull)", "[ ] Help improve Brimvale", consent_note,
          "[x] Share full combat logs for review", raw_off_note}},
        {{.account = "Tester", .improve = ImproveStatus::On},
         {"[x] Sync on", "[ ] Combat analysis (a summary after each pull)", "[x] Help improve Brimvale", consent_note,
          "[ ] Share full combat logs for review (disabled)", raw_off_note}},
    };
    for (const auto& c : cases) {
        show(*app, c.shown);
        auto drawn = rows(ui.within("card", 1));
        // The table covers six rows, and the rows below them are checked after the loop. If the
        // card drew fewer than six, resize would fill up with empty strings and the comparison
        // would fail, with no read past the end.
        drawn.resize(6);
        EXPECT_EQ(drawn, c.rows);
    }
    EXPECT_EQ(rows(ui.within("card", 1)).at(6), "[ ] Keep running in the tray when closed");
#ifndef _WIN32
    EXPECT_EQ(rows(ui.within("card", 1)).at(7), "[ ] Start at login (in the tray)");
#endif
    // This index holds on each platform, so a login row stands at 7 on Windows too, where its text
    // is not compared.
    EXPECT_EQ(rows(ui.within("card", 1)).at(8), "[ ] Install updates automatically");
}

TEST_F(StatusScreen, SettingsChangesRereadTheFileAndWriteOneKey) {
    auto app = at_status_screen();
    // The console program turns combat analysis on while the window shows it off.
    auto config = companion::Config::load(dir.path());
    config.combat_enabled = true;
    ASSERT_TRUE(companion::Config::save(dir.path(), config));

    // The box shows the opposite of paused, so unticking it must write paused = true. Saving the
    // settings held since the start would switch combat analysis off again, which the check of
    // combat_enabled catches.
    ui.click("Sync on");
    frame(*app);
    config = companion::Config::load(dir.path());
    EXPECT_TRUE(config.paused);
    EXPECT_TRUE(config.combat_enabled);

    // The boxes are drawn from the record, not from the file. Both are ticked here so that each
    // click asks for off, and the paused value of the earlier click has to survive both saves.
    show(*app, {.paused = true, .combat_enabled = true, .raw_logs_enabled = true});
    ui.click("Share full combat logs for review");
    ui.click("Combat analysis (a summary after each pull)");
    frame(*app);
    config = companion::Config::load(dir.path());
    EXPECT_FALSE(config.combat_enabled);
    EXPECT_FALSE(config.raw_logs_enabled);
    EXPECT_TRUE(config.paused);
}

TEST_F(StatusScreen, TrayAndLoginSettings) {
    // tray_notice_shown is set beforehand so that the click can be seen to keep it while it
    // changes keep_in_tray.
    ASSERT_TRUE(save_ui_settings(dir.path(), {.keep_in_tray = false, .tray_notice_shown = true}));
    auto app = at_status_screen();
    ui.click("Keep running in the tray when closed");
    frame(*app);
    EXPECT_EQ(load_ui_settings(dir.path()), (UiSettings{.keep_in_tray = true, .tray_notice_shown = true}));

    // Cuts the four characters "[ ] " off the row, which leaves the label to click, whatever this
    // platform calls it.
    const std::string login = rows(ui.within("card", 1)).at(7).substr(4);
    autostart_result = std::unexpected(std::string("No home folder for the autostart entries."));
    ui.click(login);
    // Two frames pass before the row is read, so that the click has been handled and its outcome
    // drawn.
    frame(*app);
    frame(*app);
    EXPECT_EQ(rows(ui.within("card", 1)).at(7), "[ ] " + login) << "a failure leaves the box as it was";
    autostart_result = {};
    ui.click(login);
    frame(*app);
    frame(*app);
    EXPECT_EQ(rows(ui.within("card", 1)).at(7), "[x] " + login);
    // Both clicks asked for on. Had the failure left the box ticked, the second click would have
    // asked for off.
    EXPECT_EQ(autostart_asked, (std::vector<bool>{true, true}));
}

TEST_F(StatusScreen, LastUploads) {
    auto app = at_status_screen();
    show(*app, {});
    EXPECT_EQ(rows(ui.within("card", 2)),
              (std::vector<std::string>{"strong Last uploads", "small muted Nothing yet. Character state goes up after "
                                                               "/reload or logout; pulls right after they end."}));

    // The ages are counted back from this moment, which has to agree with the app's clock: 59,000
    // ms is under a minute and reads "just now", and 10,800,000 ms reads "3 h ago".
    const std::int64_t now_ms = 1'700'000'000'000;
    show(*app, {.uploads = {
                    {"Pull vs Boss One, Boss Two", "boss kill · 1:00 · kill", "pull", now_ms - 59'000},
                    {"Aria-Stormrage", "character state · level 70 · Dornogal", "state", now_ms - 3 * 3'600'000},
                }});
    EXPECT_EQ(rows(ui.within("card", 2)),
              (std::vector<std::string>{"strong Last uploads", "orange strong Pull vs Boss One, Boss Two",
                                        "muted boss kill · 1:00 · kill · just now", "green strong Aria-Stormrage",
                                        "muted character state · level 70 · Dornogal · 3 h ago"}));
}

TEST_F(StatusScreen, Actions) {
    auto app = at_status_screen();
    show(*app, {.link_checked = true});
    EXPECT_EQ(ui.find("Unlink"), nullptr) << "no account, nothing to unlink";
    ui.click("Open Brimvale");
    frame(*app);
    auto config = companion::Config::load(dir.path());
    // Only the file changes here. The running app goes on with the address it has until something
    // makes it read the settings again.
    config.url = "http://localhost:9";
    ASSERT_TRUE(companion::Config::save(dir.path(), config));
    // The toggle re-reads the file, as every settings change does.
    ui.click("Sync on");
    frame(*app);
    ui.click("Open Brimvale");
    frame(*app);
    EXPECT_EQ(opened(), (std::vector<std::string>{"https://brimvale.app", "http://localhost:9"}));

    ui.click("Run setup again");
    // The wizard's heading is looked for in what was drawn last, so a frame follows the one that
    // handles the click.
    frame(*app);
    frame(*app);
    EXPECT_FALSE(app->wizard().setup_complete);
    EXPECT_EQ(app->wizard().step, WizardStep::FindGame);
    EXPECT_NE(ui.find("1 Find World of Warcraft"), nullptr);
}

}  // namespace
}  // namespace brimvale::desktop
