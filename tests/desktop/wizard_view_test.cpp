/*
 * Drives the setup wizard through a recording UI and checks the rows it draws, the button that
 * takes the focus and the step it stands on. A test that builds an app first queues a detection
 * result with detect_next, then calls make, lets until_detected finish and draws a frame before it
 * reads the screen. Clicks, picked folders and status updates are set up between frames, and their
 * effect is read after the next one. Settings and installed files are checked on disk, inside the
 * test's own folder.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "common/stuck_file.h"
#include "base/atomic_file.h"
#include "companion/config.h"
#include "desktop/addon_install.h"
#include "setup/bundle.h"
#include "setup/marker.h"
#include "view_rows.h"

namespace brimvale::desktop {
namespace {

// What the wizard says where it looked (before and after a game folder was chosen), and the
// game's own paths, as this system writes them.
#ifdef _WIN32
constexpr std::string_view k_not_found = "Not found yet. We checked the Battle.net launcher, the registry and every drive.";
// Here the sentence is the same with or without a chosen folder; on the other systems the chosen
// folder is added to the list of places.
constexpr std::string_view k_not_found_chosen = k_not_found;
constexpr std::string_view k_chat_log = "Logs\\WoWChatLog.txt";
#else
constexpr std::string_view k_not_found = "Not found yet. We checked the Wine prefix and the game folder variable.";
constexpr std::string_view k_not_found_chosen =
    "Not found yet. We checked the Wine prefix, the game folder variable and the folder you chose.";
constexpr std::string_view k_chat_log = "Logs/WoWChatLog.txt";
#endif

namespace fs = std::filesystem;
using companion::testing::write_text;
using testing::rows;

setup::FlavorDir named(std::string_view folder) {
    // The path is made up and nothing is created there, so this suits results that are only drawn.
    // Tests that install or pick folders use flavor() of the fixture, which makes real ones.
    return setup::FlavorDir{.folder = std::string(folder), .path = fs::path("/games/wow") / folder, .flavor = "retail"};
}

/// A flavour folder's combat log: its advanced-logging state as read from its header (none when
/// undetermined) and its last write.
LogEntry log(std::string_view folder, setup::AdvancedLogging advanced, std::optional<fs::file_time_type> modified) {
    setup::LogStatus status;
    status.log_path = fs::path("Logs") / "WoWCombatLog-121626_200000.txt";
    status.modified = modified;
    status.advanced = advanced;
    // The header is filled in only when the state is known, so the two never disagree:
    // Undetermined leaves it empty, On and Off give one whose flag matches.
    if (advanced != setup::AdvancedLogging::Undetermined) {
        status.header = setup::LogHeader{.version = 21, .advanced = advanced == setup::AdvancedLogging::On, .build = ""};
    }
    return LogEntry{.flavor = named(folder), .status = status};
}

/// The wizard's steps as drawn from the detection result, and what their buttons do.
class WizardScreen : public testing::AppFixture {
protected:
    /// The steps' header (the row after the window's title row) and the step's card.
    [[nodiscard]] std::vector<std::string> header() const { return rows(ui.within("row", 1)); }
    // Counts from the first card drawn in the last frame, so a test has to draw a frame after a
    // change before it reads this again.
    [[nodiscard]] std::vector<std::string> card() const { return rows(ui.within("card", 0)); }
    /// A game folder with a flavour folder of this name, as detection would report it.
    setup::FlavorDir flavor(std::string_view folder) {
        const fs::path path = dir.path() / "World of Warcraft" / folder;
        // The AddOns folder exists from the start, so an install or a hand-written toc has a real
        // game tree to go into.
        fs::create_directories(path / "Interface" / "AddOns");
        return setup::FlavorDir{.folder = std::string(folder), .path = path, .flavor = "retail"};
    }

    static DetectionResult nothing_found() { return {}; }
};

/// The wizard's navigation: the last row directly inside the scroll area.
std::vector<std::string> nav_row(const testing::RecordingUi& ui) {
    // Works on nesting depth, as the drawn items are a flat list: with the scroll area at depth 2,
    // its direct rows are at 3 and their buttons at 4 or deeper.
    const auto& drawn = ui.drawn();
    int depth = -1;
    for (const testing::Drawn& item : drawn) {
        if (item.kind == "scroll") depth = item.depth + 1;
    }
    // Starting at the end means "no row found": start + 1 is then past the last item, the copying
    // loop does not run and the result is empty. The Ready step's test relies on that.
    std::size_t start = drawn.size();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // Each match replaces the one before, which leaves the last row. Rows nested in a card are
        // deeper than this and do not count.
        if (drawn[i].kind == "row" && drawn[i].depth == depth) start = i;
    }
    std::vector<testing::Drawn> inside;
    // The row's content ends at the first item that is back at the row's own depth or above it.
    for (std::size_t i = start + 1; i < drawn.size() && drawn[i].depth > depth; ++i) inside.push_back(drawn[i]);
    return rows(inside);
}

TEST_F(WizardScreen, FirstStartWithoutAGame) {
    detect_next(nothing_found());
    // The result is queued before the app exists, and no call here starts detection. The first
    // frame still shows the spinner because the result has not been taken in yet.
    auto app = make();
    frame(*app);
    EXPECT_EQ(rows(ui.within("scroll", 0)), (std::vector<std::string>{"spinner", "Looking for World of Warcraft..."}));

    until_detected(*app);
    frame(*app);
    // The current step is orange and strong, later ones are muted, and the separators between them
    // have the border colour, which rows() calls "dim".
    EXPECT_EQ(header(), (std::vector<std::string>{"orange strong 1 Find World of Warcraft", "dim ›",
                                                  "muted 2 Install the Brimvale addon", "dim ›",
                                                  "muted 3 Link your Brimvale account", "dim ›",
                                                  "muted 4 Combat logging", "dim ›", "muted 5 Ready"}));
    EXPECT_EQ(card(), (std::vector<std::string>{
                          "strong Find World of Warcraft",
                          std::string(k_not_found),
                          "button Choose folder...", "button Search again",
                          "muted The root folder or a _retail_ / _classic_era_ folder both work."}));
    EXPECT_EQ(nav_row(ui), (std::vector<std::string>{"primary Continue (disabled)"}));
}

TEST_F(WizardScreen, AGameFolderInTheSettingsThatHoldsNoGameIsNamedAmongThePlacesLookedAt) {
    auto config = companion::Config::load(dir.path());
    config.wow_dir = (dir.path() / "World of Warcraft").string();
    // Saved before make(), so that the app finds the folder in its settings when it starts. The
    // folder itself is never created, and detection reports no game.
    ASSERT_TRUE(companion::Config::save(dir.path(), config));
    detect_next(nothing_found());
    auto app = make();
    until_detected(*app);
    frame(*app);
    // Row 0 is the card's title and row 1 the sentence about the places looked at.
    EXPECT_EQ(card().at(1), k_not_found_chosen);
}

TEST_F(WizardScreen, ChoosingTheGameFolder) {
    detect_next(nothing_found());
    auto app = make();
    until_detected(*app);
    const fs::path empty = dir.path() / "Games";
    // flavor() creates the _retail_ folder on disk; its parent is the game's root folder. "Games"
    // next to it stays without any flavour folder and is the choice that gets refused.
    const fs::path game = flavor("_retail_").path.parent_path();
    fs::create_directories(empty);

    // Nothing is in picks yet, so the picker comes back without a folder.
    ui.click("Choose folder...");
    frame(*app);  // cancelled: nothing changes
    picks.push_back(empty);
    ui.click("Choose folder...");
    frame(*app);
    // Two titles for two clicks: the cancelled picker was opened as well.
    EXPECT_EQ(picker_titles, (std::vector<std::string>(2, "Where is World of Warcraft installed?")));
    EXPECT_EQ(app->setup_notes(), std::vector<std::string>{fmt::format("{} has no _retail_ or _classic_era_ folder.",
                                                                       empty.string())});
    // A refused folder must not reach the settings file, or the next start would look for the game
    // there.
    EXPECT_FALSE(companion::Config::load(dir.path()).wow_dir);

    // The console program pauses sync meanwhile; the folder choice keeps that.
    auto config = companion::Config::load(dir.path());
    config.paused = true;
    ASSERT_TRUE(companion::Config::save(dir.path(), config));
    DetectionResult configured;
    configured.installs.push_back(
        {.root = game, .flavors = {flavor("_retail_")}, .source = setup::CandidateSource::Configured});
    // Queued before the click, as choosing a good folder starts detection in the same go and takes
    // whatever result is next.
    detect_next(configured);
    const int runs = detector->runs;
    // The flavour folder is picked here, but the settings are expected to hold its parent: picking
    // ".../World of Warcraft/_retail_" saves ".../World of Warcraft".
    picks.push_back(game / "_retail_");
    ui.click("Choose folder...");
    frame(*app);
    config = companion::Config::load(dir.path());
    EXPECT_EQ(config.wow_dir, game.string());
    EXPECT_TRUE(config.paused);
    // Detection finishes some frames after the choice, so the test draws frames until the new
    // install is there instead of expecting it at once.
    ASSERT_TRUE(frames_until(*app, [&] { return !app->detection().installs.empty(); }));
    EXPECT_EQ(detector->runs, runs + 1) << "the choice runs detection at once";
    frame(*app);
    const auto shown = card();
    // Leaves out the title and takes the two rows after it: the install with its source, then its
    // one flavour folder.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.begin() + 3),
              (std::vector<std::string>{fmt::format("green {}  (Configured)", game.string()),
                                        "muted       _retail_  ·  retail"}));
    EXPECT_EQ(shown.back(), "muted The root folder or a _retail_ / _classic_era_ folder both work.")
        << "a good choice replaces the refused one's note";
    EXPECT_TRUE(app->setup_notes().empty());
    EXPECT_EQ(nav_row(ui), (std::vector<std::string>{"primary Continue"}));
}

TEST_F(WizardScreen, AnInstallNamesAReplacedFolderItCannotDelete) {
    const std::string carried = setup::embedded_addon_version();
    const setup::FlavorDir retail = flavor("_retail_");
    const auto addons = setup::addons_dir(retail.path);
    // The first install gives the second one something to replace. Both carry the same version,
    // which is why the expected line names it twice.
    ASSERT_TRUE(setup::install_addon(retail.path, std::nullopt));
    // The game, or a scanner, holding a file of the installed addon.
    const test::StuckFile stuck(addons / "Brimvale" / "Core.lua");
    // Whether a file can be made undeletable depends on the system and the user's rights, so the
    // test is skipped where it cannot set up its own condition.
    if (!stuck.failure().empty()) GTEST_SKIP() << "no file can be made undeletable here: " << stuck.failure();
    const setup::AppMarker marker = app_marker("Tester", wall);
    // No app is needed: this call does the install and returns its result line. The new addon
    // counts as installed although the old folder, moved aside as Brimvale.old, is still there.
    EXPECT_EQ(install_result_line({.flavor = retail, .addon = std::nullopt}, marker),
              fmt::format("_retail_: installed Brimvale {} (was {}); could not delete {}: {}", carried, carried,
                          (addons / "Brimvale.old").string(), test::stuck_file_text()));
}

TEST_F(WizardScreen, InstallTheAddon) {
    const std::string carried = setup::embedded_addon_version();
    const setup::FlavorDir retail = flavor("_retail_");
    const setup::FlavorDir classic = flavor("_classic_era_");
    ASSERT_TRUE(setup::install_addon(retail.path, std::nullopt));
    write_text(setup::addons_dir(classic.path) / "ThistlemarCompanion" / "ThistlemarCompanion.toc",
               "## Version: 0.3.1\n");
    // Saved data under the legacy addon's name is what makes the classic note end in "saved data
    // migrated"; the retail folder has none and its note stops after the version.
    write_text(classic.path / "WTF" / "Account" / "A" / "SavedVariables" / "ThistlemarCompanion.lua", "legacy");
    // A flavour folder that is a file cannot take the addon; the others still do.
    const setup::FlavorDir broken{.folder = "_ptr_", .path = dir.path() / "World of Warcraft" / "_ptr_", .flavor = "ptr"};
    write_text(broken.path, "not a folder");

    DetectionResult result;
    result.installs.push_back({.root = retail.path.parent_path(), .flavors = {classic, retail}});
    // Read from disk, so this has to come after the install and the toc above. The order of the
    // entries is also the order of the card's rows and of the notes checked below.
    result.addons = {{.flavor = retail, .addon = setup::installed_addon(setup::addons_dir(retail.path))},
                     {.flavor = classic, .addon = setup::installed_addon(setup::addons_dir(classic.path))},
                     {.flavor = broken, .addon = std::nullopt}};
    detect_next(result);
    auto app = make();
    until_detected(*app);
    // Retail is up to date, but one folder with an old addon and one without are enough to stop
    // the wizard at this step.
    EXPECT_EQ(app->wizard().step, WizardStep::InstallAddon);
    frame(*app);
    EXPECT_EQ(card(), (std::vector<std::string>{
                          fmt::format("strong Install the Brimvale addon {}", carried),
                          "It records your character (quests, professions, gear) and turns combat logging on for "
                          "you. Read-only, no automation.",
                          fmt::format("green _retail_: installed, version {}", carried),
                          "orange _classic_era_: ThistlemarCompanion 0.3.1 found, update available",
                          "muted _ptr_: not installed", "primary Install / update",
                          "muted If WoW is open, type /reload in game afterwards."}));
    EXPECT_EQ(nav_row(ui), (std::vector<std::string>{"button Back", "primary Continue (disabled)"}));

    // Linked before the click, because the install writes the account's name into the marker file
    // that is compared further down.
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    const int runs = detector->runs;
    ui.click("Install / update");
    frame(*app);
    const auto& notes = app->setup_notes();
    // An ASSERT, as the lines below index into the notes and must not run on a shorter list.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], fmt::format("_retail_: installed Brimvale {} (was {})", carried, carried));
    EXPECT_EQ(notes[1], fmt::format("_classic_era_: installed Brimvale {} (was 0.3.1), saved data migrated", carried));
    // Only the folder's name is checked here; the rest is the reason for the failure, and its
    // wording is left open.
    EXPECT_TRUE(notes[2].starts_with("_ptr_: ")) << notes[2];
    // The marker is built again from the same account and the fixture's fixed time, so the file
    // has to match to the letter.
    EXPECT_EQ(base::read_file(setup::addons_dir(classic.path) / "Brimvale" / "AppMarker.lua"),
              setup::app_marker_text(app_marker("Tester", wall)));
    // The click's frame made the notes; another one is needed to draw them in the card.
    frame(*app);
    EXPECT_EQ(card().back(), "muted " + notes[2]);
    EXPECT_TRUE(frames_until(*app, [&] { return detector->runs == runs + 1; })) << "detection runs again at once";
}

// Where the addon folder is a link that the installer leaves as it is (under Wine), the player's
// own copy counts as the addon whatever its version reads: no install can change it there.
TEST_F(WizardScreen, AnAddonKeptInALinkedFolderCountsWhateverItsVersionReads) {
    DetectionResult result = found(false);
    const setup::FlavorDir retail = result.addons.front().flavor;
    // All three folders belong to the install, so each one could hold the wizard back at the addon
    // step if its linked copy did not count.
    result.installs.front().flavors = {retail, named("_classic_era_"), named("_ptr_")};
    // No version that can be read (a toc of another name, or one without a version line), an
    // older one, and only the legacy addon beside the link.
    const auto kept = [](setup::FlavorDir flavor, std::optional<setup::InstalledAddon> addon) {
        return AddonEntry{.flavor = std::move(flavor), .addon = std::move(addon), .kept_link = true};
    };
    result.addons = {kept(retail, std::nullopt), kept(named("_classic_era_"), setup::InstalledAddon{"Brimvale", "0.3.0"}),
                     kept(named("_ptr_"), setup::InstalledAddon{"ThistlemarCompanion", "0.3.1"})};
    detect_next(result);
    auto app = make();
    checked_not_linked();
    until_detected(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::LinkAccount) << "the first result goes past the addon step";

    // The wizard has already gone past this step by itself, so it is set by hand to see the card.
    app->set_wizard_step(WizardStep::InstallAddon);
    frame(*app);
    // Used for two folders: one with no addon entry at all and one where only the legacy addon was
    // found. Neither has a Brimvale version to show, so they read the same. fmt::runtime is needed
    // below because the format is not a compile-time constant.
    const std::string unread = "green {}: a linked folder, kept as it is; no Brimvale version can be read in it";
    EXPECT_EQ(card(), (std::vector<std::string>{
                          fmt::format("strong Install the Brimvale addon {}", setup::embedded_addon_version()),
                          "It records your character (quests, professions, gear) and turns combat logging on for "
                          "you. Read-only, no automation.",
                          fmt::format(fmt::runtime(unread), "_retail_"),
                          "green _classic_era_: Brimvale 0.3.0 in a linked folder, kept as it is",
                          fmt::format(fmt::runtime(unread), "_ptr_"), "primary Install / update",
                          "muted If WoW is open, type /reload in game afterwards."}));
    EXPECT_EQ(nav_row(ui), (std::vector<std::string>{"button Back", "primary Continue"}));
    ui.click("Continue");
    frame(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::LinkAccount);
}

TEST_F(WizardScreen, LinkStepBackAndForward) {
    detect_next(found(true));
    auto app = make();
    checked_not_linked();
    until_detected(*app);
    ASSERT_EQ(app->wizard().step, WizardStep::LinkAccount);
    frame(*app);
    EXPECT_EQ(nav_row(ui), (std::vector<std::string>{"button Back", "primary Continue (disabled)"}));
    // Continue is greyed out, so its click must do nothing. Both clicks come before a single
    // frame, and ending on the addon step shows that only Back counted.
    ui.click("Continue");
    ui.click("Back");
    frame(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::InstallAddon) << "back even though the addon is current";
    ui.click("Continue");
    frame(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::LinkAccount);

    // Setting the account stands in for a finished link. The card changes and Continue can be used
    // from the next frame on.
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    frame(*app);
    EXPECT_EQ(card(), (std::vector<std::string>{"strong Link your Brimvale account", "green Linked as Tester"}));
    ui.click("Continue");
    frame(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::CombatLogging);
}

TEST_F(WizardScreen, EachStepOpensWithTheFocusOnItsMainActionNeverOnBack) {
    detect_next(found(true));
    auto app = make();
    checked_not_linked();
    until_detected(*app);
    // The steps are set directly, so every one is visited whatever the detection result would
    // choose. Back is drawn before the main action on several of them, yet must not take the
    // focus.
    const std::pair<WizardStep, std::string> steps[] = {
        {WizardStep::FindGame, "Continue"},
        // The addon is current: the step's work is done.
        {WizardStep::InstallAddon, "Continue"},
        {WizardStep::LinkAccount, "Link in browser"},
        {WizardStep::CombatLogging, "Skip for now"},
        {WizardStep::Ready, "Go to status"},
    };
    // A set drops duplicates: if two steps shared a screen name, it would end up with four entries
    // instead of five.
    std::set<std::string> screens;
    for (const auto& [step, main_action] : steps) {
        app->set_wizard_step(step);
        frame(*app);
        EXPECT_EQ(ui.default_focused(), main_action) << wizard_step_name(step);
        screens.insert(ui.shown_screen());
    }
    EXPECT_EQ(screens.size(), std::size(steps)) << "each step is a screen of its own";

    // Linked, the link step's card has no action: the forward button is the main one.
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    // The step is the same as in the loop above, so a new screen name can only come from the
    // account being linked.
    app->set_wizard_step(WizardStep::LinkAccount);
    frame(*app);
    EXPECT_EQ(ui.default_focused(), "Continue");
    EXPECT_FALSE(screens.contains(ui.shown_screen())) << "the linked card is another screen";

    // Without a game the only action is greyed out: the focus goes nowhere.
    detect_next(nothing_found());
    app->start_detection(true);
    // A result without an install takes the wizard back from the link step to the first one;
    // waiting for that step shows the new result has been taken in.
    ASSERT_TRUE(frames_until(*app, [&] { return app->wizard().step == WizardStep::FindGame; }));
    frame(*app);
    EXPECT_EQ(ui.default_focused(), std::nullopt);
}

TEST_F(WizardScreen, OnceTheAddonIsInstalledItsStepsMainActionIsContinue) {
    detect_next(found(false));
    auto app = make();
    checked_not_linked();
    until_detected(*app);
    ASSERT_EQ(app->wizard().step, WizardStep::InstallAddon);
    frame(*app);
    EXPECT_EQ(ui.default_focused(), "Install / update");
    // Kept for the comparison at the end. The wizard stays on the same step, so the name has to
    // change with the addon's state for the focus to move to Continue.
    const std::string before = ui.shown_screen();

    detect_next(found(true));
    app->start_detection(true);
    // The first result has no addon in this entry, so a value here means the second result has
    // arrived.
    ASSERT_TRUE(frames_until(*app, [&] { return app->detection().addons.front().addon.has_value(); }));
    frame(*app);
    EXPECT_EQ(ui.default_focused(), "Continue");
    EXPECT_NE(ui.shown_screen(), before) << "the focus moves only as a screen opens";
}

TEST_F(WizardScreen, CombatLoggingRows) {
    // Counts back from the fixture's time and converts to the file clock that a log's last write
    // uses. A negative number gives a time in the future.
    const auto written = [&](std::chrono::seconds ago) {
        return std::chrono::file_clock::from_sys(wall - ago);
    };
    DetectionResult result = found(true);
    // One entry for each case of the rows. No log at all gives only the red line. A write 600 s
    // ago is still green and 601 s is muted, so ten minutes is the last fresh value. A write 5 s
    // in the future and a missing time both read "never".
    result.logs = {
        LogEntry{.flavor = named("_beta_"), .status = {}},
        log("_retail_", setup::AdvancedLogging::Off, written(std::chrono::seconds(600))),
        log("_classic_", setup::AdvancedLogging::Undetermined, written(std::chrono::seconds(601))),
        log("_ptr_", setup::AdvancedLogging::Off, written(std::chrono::seconds(-5))),
        log("_xptr_", setup::AdvancedLogging::Off, std::nullopt),
    };
    detect_next(result);
    auto app = make();
    checked_not_linked();
    until_detected(*app);
    app->set_wizard_step(WizardStep::CombatLogging);
    frame(*app);
    const std::string lag = ". WoW writes in bursts, so a minute or two of lag is normal.";
    const auto shown = card();
    // The first four rows are the step's title and its general text; the log rows start at index
    // 4.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 4, shown.end()),
              (std::vector<std::string>{
                  "strong _beta_",
                  "red No log file yet: log in to WoW once with the addon installed.",
                  "strong _retail_",
                  "green Log file: WoWCombatLog-121626_200000.txt",
                  "red Advanced Combat Logging: off (the addon turns it on at your next login)",
                  "green Last write: 600 s ago" + lag,
                  "strong _classic_",
                  "green Log file: WoWCombatLog-121626_200000.txt",
                  "muted Advanced Combat Logging: no header yet",
                  "muted Last write: 601 s ago" + lag,
                  "strong _ptr_",
                  "green Log file: WoWCombatLog-121626_200000.txt",
                  "red Advanced Combat Logging: off (the addon turns it on at your next login)",
                  "muted Last write: never" + lag,
                  "strong _xptr_",
                  "green Log file: WoWCombatLog-121626_200000.txt",
                  "red Advanced Combat Logging: off (the addon turns it on at your next login)",
                  "muted Last write: never" + lag,
                  "[ ] Analyze my pulls (upload a ~2 KB summary after each pull)",
              }));
    // No folder has advanced logging on, so the forward button offers to skip. It stays usable, as
    // this step does not have to be finished.
    EXPECT_EQ(nav_row(ui), (std::vector<std::string>{"button Back", "primary Skip for now"}));

    ui.click("Analyze my pulls (upload a ~2 KB summary after each pull)");
    frame(*app);
    // Loaded from disk again: ticking the box has to be saved, not just shown.
    EXPECT_TRUE(companion::Config::load(dir.path()).combat_enabled);
    ui.click("Skip for now");
    frame(*app);
    EXPECT_EQ(app->wizard().step, WizardStep::Ready);
}

TEST_F(WizardScreen, CombatLoggingWithoutAnInstallAndWithAdvancedLoggingOn) {
    detect_next(found(true));
    auto app = make();
    checked_not_linked();
    until_detected(*app);
    app->set_wizard_step(WizardStep::CombatLogging);
    frame(*app);
    // Index 4 is where the first folder's rows would start; with no logs this one line takes their
    // place.
    EXPECT_EQ(card().at(4), "muted No install to check yet.");
    // The game's own path, written as this system writes paths.
    EXPECT_TRUE(card().at(3).starts_with(
        fmt::format("Live XP per hour: the addon also turns the chat log on ({}).", k_chat_log)))
        << card().at(3);

    DetectionResult result = found(true);
    // Advanced logging is on but there is no last write, which shows that the state is read from
    // the header and not from how fresh the log is.
    result.logs.push_back(log("_retail_", setup::AdvancedLogging::On, std::nullopt));
    detect_next(result);
    // Linked, or the new result moves the step back to the link.
    status->update([](StatusSnapshot& s) { s.account = "Tester"; });
    app->start_detection(true);
    ASSERT_TRUE(frames_until(*app, [&] { return !app->detection().logs.empty(); }));
    frame(*app);
    // After the four general rows come the folder's name at 4, its log file at 5 and the
    // advanced-logging state at 6.
    EXPECT_EQ(card().at(6), "green Advanced Combat Logging: on");
    // The forward button now says Continue instead of "Skip for now", although the log has no last
    // write.
    EXPECT_EQ(nav_row(ui), (std::vector<std::string>{"button Back", "primary Continue"}));
}

TEST_F(WizardScreen, ReadyLeadsToTheStatusScreen) {
    detect_next(found(true));
    auto app = make();
    checked_not_linked();
    until_detected(*app);
    app->set_wizard_step(WizardStep::Ready);
    frame(*app);
    // Without keep-in-tray, closing the window ends the program: the words say so.
    EXPECT_EQ(card(), (std::vector<std::string>{"large green strong Ready",
                                                "Play as usual. Brimvale Companion syncs in the background while it runs.",
                                                "primary Go to status"}));
    app->set_keep_in_tray(true);
    frame(*app);
    EXPECT_EQ(card().at(1), "Play as usual. Brimvale Companion stays in the tray and syncs in the background.");
    // The setting is still on, but without a tray icon there is nothing to stay in, so the text
    // goes back to the first wording. It takes both for the program to outlive its window.
    tray_shown = false;
    frame(*app);
    EXPECT_EQ(card().at(1), "Play as usual. Brimvale Companion syncs in the background while it runs.");
    tray_shown = true;
    // Ready has no Back or Continue; the way on is the button inside the card.
    EXPECT_TRUE(nav_row(ui).empty());
    ui.click("Go to status");
    frame(*app);
    EXPECT_TRUE(app->wizard().setup_complete);
    // The frame before handled the click and completed the setup; this one draws the status screen
    // in the wizard's place.
    frame(*app);
    EXPECT_NE(ui.find("Last uploads"), nullptr);
    EXPECT_EQ(ui.default_focused(), std::nullopt) << "Tab starts at the top of the status screen";
}

}  // namespace
}  // namespace brimvale::desktop
