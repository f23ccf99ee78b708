/*
 * Checks the desktop rules that decide from plain values alone: which setup bits a detection
 * result yields, how those bits place and move the wizard, what the tray says, and what closing
 * the window does. The bits link the first two parts, as setup_flags makes them and the wizard
 * functions take them. Most tests run a table of cases, and where several rules could apply the
 * rows fix which one wins. No window, file or network is touched by the tests' own code.
 */
#include <gtest/gtest.h>

#include "desktop/detection.h"
#include "desktop/window_rules.h"
#include "desktop/wizard_step.h"
#include "setup/bundle.h"

namespace brimvale::desktop {
namespace {

// Short names for the bits, so that the tables below read as sets such as game | addon.
constexpr std::uint32_t game = setup_bit::game;
constexpr std::uint32_t addon = setup_bit::addon;
constexpr std::uint32_t linked = setup_bit::linked;
constexpr std::uint32_t logging = setup_bit::logging;

// The defaults describe an ordinary folder; kept_link marks one whose link the installer leaves
// alone.
AddonEntry addon_entry(std::string folder, std::optional<setup::InstalledAddon> addon, bool kept_link = false) {
    return AddonEntry{.flavor = {.folder = folder, .path = "/games/" + folder, .flavor = "retail"},
                      .addon = std::move(addon),
                      .kept_link = kept_link};
}

LogEntry log_entry(std::optional<bool> advanced) {
    LogEntry entry{.flavor = {.folder = "_retail_", .path = "/games/_retail_", .flavor = "retail"}, .status = {}};
    // Without a value the header stays unset, which stands for a log that gave no header; that
    // differs from a header with advanced set to false.
    if (advanced) entry.status.header = setup::LogHeader{.version = 20, .advanced = *advanced, .build = "11.0.2"};
    return entry;
}

TEST(SetupFlags, EachBitFromItsOwnPartOfTheResult) {
    // The version is taken from the embedded addon, so these entries stay up to date when the
    // bundled version changes. legacy has the same version and differs by name only, which shows
    // that the version is not enough.
    const setup::InstalledAddon current{"Brimvale", setup::embedded_addon_version()};
    const setup::InstalledAddon legacy{"ThistlemarCompanion", setup::embedded_addon_version()};
    const setup::InstalledAddon older{"Brimvale", "0.0.1"};
    DetectionResult found;
    found.installs.push_back(setup::WowInstall{.root = "/games", .flavors = {}, .source = {}});

    EXPECT_EQ(setup_flags({}, false), 0u);
    // The linked bit comes from the second argument alone, even when nothing was detected.
    EXPECT_EQ(setup_flags({}, true), linked);
    EXPECT_EQ(setup_flags(found, false), game);

    struct Case {
        std::vector<AddonEntry> addons;
        bool current;
    };
    // The addon bit needs every listed folder to be current or a kept link, and an empty list does
    // not count. One folder without the addon, with the legacy name or with an older version is
    // enough to lose the bit.
    const std::vector<Case> cases = {
        {{}, false},
        {{addon_entry("_retail_", current)}, true},
        {{addon_entry("_retail_", current), addon_entry("_classic_era_", std::nullopt)}, false},
        {{addon_entry("_retail_", current), addon_entry("_classic_era_", legacy)}, false},
        {{addon_entry("_retail_", older)}, false},
        {{addon_entry("_retail_", current), addon_entry("_classic_era_", current)}, true},
        // A link the installer leaves as it is counts whatever its version reads.
        {{addon_entry("_retail_", current), addon_entry("_classic_era_", older, true)}, true},
        {{addon_entry("_retail_", std::nullopt, true)}, true},
        {{addon_entry("_retail_", legacy, true)}, true},
        {{addon_entry("_retail_", std::nullopt, true), addon_entry("_classic_era_", older)}, false},
    };
    for (const auto& c : cases) {
        DetectionResult result = found;
        result.addons = c.addons;
        // The | binds tighter than ?:, so this expects either game | addon or game alone. The
        // number of entries is printed to help find the failing row.
        EXPECT_EQ(setup_flags(result, false), c.current ? game | addon : game) << c.addons.size();
    }

    DetectionResult logs = found;
    logs.logs = {log_entry(std::nullopt), log_entry(false)};
    EXPECT_EQ(setup_flags(logs, false), game);
    // One log with advanced logging is enough: the two earlier entries, without a header and with
    // it off, stay in the list and the bit is still set.
    logs.logs.push_back(log_entry(true));
    EXPECT_EQ(setup_flags(logs, false), game | logging);
}

TEST(Wizard, TheFirstResultChoosesTheStep) {
    struct Case {
        std::uint32_t flags;
        WizardStep step;
        bool complete;
    };
    // The step is the earliest one whose bit is missing, whatever later bits are set: addon |
    // linked without game still gives FindGame. Logging is not required, so game | addon | linked
    // goes straight to Ready and never lands on CombatLogging.
    const std::vector<Case> cases = {
        {0, WizardStep::FindGame, false},
        {addon | linked, WizardStep::FindGame, false},
        {game, WizardStep::InstallAddon, false},
        {game | linked | logging, WizardStep::InstallAddon, false},
        {game | addon, WizardStep::LinkAccount, false},
        {game | addon | linked, WizardStep::Ready, true},
    };
    for (const auto& c : cases) {
        WizardProgress progress;
        apply_detection(progress, c.flags);
        // The whole struct is compared, so a first result must also clear pending.
        EXPECT_EQ(progress, (WizardProgress{.pending = false, .step = c.step, .setup_complete = c.complete}))
            << c.flags;
    }
}

TEST(Wizard, LaterResultsOnlyMoveTheStepBackUntilSetupIsComplete) {
    struct Case {
        WizardStep from;
        std::uint32_t flags;
        WizardStep to;
    };
    // The outcome is the earlier of the current step and the first step with a missing bit. From
    // CombatLogging, game | linked lacks the addon and goes back to InstallAddon; from
    // LinkAccount, game | addon lacks only the link and stays.
    const std::vector<Case> cases = {
        {WizardStep::CombatLogging, addon | linked, WizardStep::FindGame},
        {WizardStep::CombatLogging, game | linked, WizardStep::InstallAddon},
        {WizardStep::CombatLogging, game | addon, WizardStep::LinkAccount},
        {WizardStep::Ready, game | addon, WizardStep::LinkAccount},
        {WizardStep::LinkAccount, game, WizardStep::InstallAddon},
        {WizardStep::LinkAccount, game | addon, WizardStep::LinkAccount},
        {WizardStep::InstallAddon, game, WizardStep::InstallAddon},
        // Never forward by itself.
        {WizardStep::FindGame, game | addon | linked, WizardStep::FindGame},
        {WizardStep::InstallAddon, game | addon | linked, WizardStep::InstallAddon},
    };
    for (const auto& c : cases) {
        // With pending already false, the result counts as a later one and cannot choose the step
        // freely.
        WizardProgress progress{.pending = false, .step = c.from, .setup_complete = false};
        apply_detection(progress, c.flags);
        EXPECT_EQ(progress.step, c.to) << static_cast<int>(c.from) << " " << c.flags;
    }
    // Once setup is complete, even a result with no bits at all leaves the step at Ready.
    WizardProgress complete{.pending = false, .step = WizardStep::Ready, .setup_complete = true};
    apply_detection(complete, 0);
    EXPECT_EQ(complete.step, WizardStep::Ready);
}

TEST(Wizard, ForwardAndBack) {
    EXPECT_FALSE(forward_enabled(WizardStep::FindGame, addon | linked));
    EXPECT_TRUE(forward_enabled(WizardStep::FindGame, game));
    EXPECT_FALSE(forward_enabled(WizardStep::InstallAddon, game | linked));
    // Each step looks at its own bit only, so the addon bit suffices here although game is
    // missing.
    EXPECT_TRUE(forward_enabled(WizardStep::InstallAddon, addon));
    EXPECT_FALSE(forward_enabled(WizardStep::LinkAccount, game | addon));
    // Combat logging is optional: the step can be left without its bit, and only the label changes
    // from "Continue" to "Skip for now".
    EXPECT_TRUE(forward_enabled(WizardStep::CombatLogging, 0));
    EXPECT_EQ(forward_label(WizardStep::CombatLogging, game | addon | linked), "Skip for now");
    EXPECT_EQ(forward_label(WizardStep::CombatLogging, logging), "Continue");
    EXPECT_EQ(forward_label(WizardStep::LinkAccount, 0), "Continue");
    // step_forward checks the bit itself and stays put when it is missing, so a caller cannot skip
    // a required step.
    EXPECT_EQ(step_forward(WizardStep::LinkAccount, game), WizardStep::LinkAccount);
    EXPECT_EQ(step_forward(WizardStep::LinkAccount, linked), WizardStep::CombatLogging);
    EXPECT_EQ(step_forward(WizardStep::CombatLogging, 0), WizardStep::Ready);
    EXPECT_EQ(step_back(WizardStep::LinkAccount), WizardStep::InstallAddon);
    // The first step has nothing before it and returns itself.
    EXPECT_EQ(step_back(WizardStep::FindGame), WizardStep::FindGame);
}

TEST(TrayStatusText, FirstMatchWins) {
    struct Case {
        StatusSnapshot status;
        bool complete;
        TrayState expected;
    };
    // The rows run roughly from the strongest reason to the weakest: a server problem, another
    // message, not linked, paused, setup needed, then syncing. The first row sets several at once
    // and must show the server problem; the third is both unlinked and paused and must say "not
    // linked".
    const std::vector<Case> cases = {
        {{.server_problem = "server: network error: refused",
          .message = "Help improve Brimvale: refused",
          .link_checked = true,
          .paused = true},
         true,
         {TrayStatus::Error, "server: network error: refused"}},
        {{.message = "Help improve Brimvale: refused", .link_checked = true}, true,
         {TrayStatus::Error, "Help improve Brimvale: refused"}},
        {{.link_checked = true, .paused = true}, true, {TrayStatus::Attention, "not linked"}},
        // A stored token the service could not confirm is no reason to link again.
        {{.link_checked = true, .token_unconfirmed = true}, true, {TrayStatus::Attention, "setup needed"}},
        // Before the first check, no account is not yet "not linked".
        {{}, false, {TrayStatus::Attention, "setup needed"}},
        {{.paused = true}, false, {TrayStatus::Attention, "paused"}},
        {{.account = "Tester", .link_checked = true, .paused = true}, true, {TrayStatus::Attention, "paused"}},
        {{.account = "Tester", .link_checked = true}, true, {TrayStatus::Syncing, "syncing as Tester"}},
        {{.account = "Tester", .link_checked = true}, false, {TrayStatus::Attention, "setup needed"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tray_state(c.status, c.complete), c.expected) << c.expected.text;
}

TEST(CloseToTray, OnlyWhileLinkedWithATrayAndKeepInTray) {
    // Every condition for hiding holds here, so each check below changes one field and shows what
    // that field alone decides.
    const CloseInputs base{.quitting = false, .linked = true, .has_tray = true, .keep_in_tray = true,
                           .notice_shown = true};
    EXPECT_EQ(close_action(base), CloseAction::Hide);
    auto with = [&](auto change) {
        CloseInputs inputs = base;
        change(inputs);
        return close_action(inputs);
    };
    // The first close that would hide the window shows the notice instead.
    EXPECT_EQ(with([](CloseInputs& i) { i.notice_shown = false; }), CloseAction::ShowNotice);
    EXPECT_EQ(with([](CloseInputs& i) { i.quitting = true; }), CloseAction::Close);
    EXPECT_EQ(with([](CloseInputs& i) { i.linked = false; }), CloseAction::Close);
    EXPECT_EQ(with([](CloseInputs& i) { i.has_tray = false; }), CloseAction::Close);
    EXPECT_EQ(with([](CloseInputs& i) { i.keep_in_tray = false; }), CloseAction::Close);
}

}  // namespace
}  // namespace brimvale::desktop
