/*
 * Draws the setup wizard. While the first detection is pending there is just a searching row;
 * after that, `wizard_view` reads the current step and works out the setup flags once per frame,
 * then hands both to the screen name, the card and the buttons, so that these agree. Cards read
 * detection results and settings from the application object and call its operations on a click. A
 * step change goes through `set_wizard_step` and is drawn by a later frame; the last step ends the
 * wizard through `finish_setup` instead.
 */
#include "desktop/views.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.h"
#include "desktop/app.h"
#include "desktop/detection.h"
#include "desktop/link.h"
#include "desktop/ui.h"
#include "desktop/wizard_step.h"
#include "setup/bundle.h"

namespace brimvale::desktop {
namespace {

using std::chrono::system_clock;

/// A combat log written this recently shows as fresh.
constexpr std::chrono::seconds k_fresh_log{600};

#ifdef _WIN32
// Used only in the combat logging step's text; nothing here opens the file.
constexpr std::string_view k_chat_log = "Logs\\WoWChatLog.txt";
#else
constexpr std::string_view k_chat_log = "Logs/WoWChatLog.txt";
#endif

/// Where detection looked; the game folder in the settings only once there is one.
std::string_view not_found_text([[maybe_unused]] bool folder_chosen) {
#ifdef _WIN32
    // This build ignores `folder_chosen`, hence the maybe_unused on the parameter.
    return "Not found yet. We checked the Battle.net launcher, the registry and every drive.";
#else
    return folder_chosen ? "Not found yet. We checked the Wine prefix, the game folder variable and the folder you chose."
                         : "Not found yet. We checked the Wine prefix and the game folder variable.";
#endif
}

// The order is that of the header, left to right. The enum's values must rise in the same order
// from 0, because `wizard_header` compares steps with < and shows the value plus 1 as the number.
// Ready has to stay last, since it is the one step drawn without a separator after it.
constexpr WizardStep k_steps[] = {WizardStep::FindGame, WizardStep::InstallAddon, WizardStep::LinkAccount,
                                  WizardStep::CombatLogging, WizardStep::Ready};

TextStyle strong() { return TextStyle{.strong = true}; }

// Shared by the game and addon steps, which show the same notes; an empty list draws nothing.
void show_setup_notes(const std::vector<std::string>& notes, Ui& ui) {
    for (const std::string& note : notes) ui.text(note, muted_text());
}

void wizard_searching(Ui& ui) {
    ui.space(30);
    ui.row([&] {
        ui.spinner();
        ui.text("Looking for World of Warcraft...");
    });
}

void wizard_header(WizardStep current, Ui& ui) {
    ui.row([&] {
        for (const WizardStep step : k_steps) {
            TextStyle style = muted_text();
            // Green marks a step that lies before the current one, not one whose task is done.
            // With LinkAccount current, the two steps before it are green, it is orange and the
            // two after it stay muted.
            if (step == current) {
                style = TextStyle{.color = palette::orange, .strong = true};
            } else if (step < current) {
                style = TextStyle{.color = palette::green};
            }
            ui.text(fmt::format("{} {}", static_cast<int>(step) + 1, wizard_step_name(step)), style);
            if (step != WizardStep::Ready) ui.text("›", TextStyle{.color = palette::border});
        }
    });
}

void find_game_step(CompanionApp& app, Ui& ui) {
    ui.text(wizard_step_name(WizardStep::FindGame), strong());
    const auto& installs = app.detection().installs;
    if (installs.empty()) ui.text(not_found_text(app.context().config.wow_dir.has_value()));
    for (const setup::WowInstall& install : installs) {
        ui.dot_row(palette::green,
                   fmt::format("{}  ({})", base::path_to_utf8(install.root), setup::candidate_source_name(install.source)));
        for (const setup::FlavorDir& flavor : install.flavors) {
            ui.text(fmt::format("      {}  ·  {}", flavor.folder, flavor.flavor), muted_text());
        }
    }
    // The buttons come after the last use of `installs`, so whatever a click does to the detection
    // cannot disturb the rows drawn above.
    ui.row([&] {
        if (ui.button("Choose folder...")) app.choose_game_folder();
        if (ui.button("Search again")) app.start_detection(true);
    });
    ui.text("The root folder or a _retail_ / _classic_era_ folder both work.", muted_text());
    show_setup_notes(app.setup_notes(), ui);
}

void addon_row(const AddonEntry& entry, const std::string& carried, Ui& ui) {
    const std::string& folder = entry.flavor.folder;
    const bool named = entry.addon && entry.addon->name == "Brimvale";
    // The order of the cases matters. A matching version wins even in a linked folder; then linked
    // folders are told apart by whether a Brimvale addon was read in them. `named` implies that
    // `entry.addon` is set, which is what allows the first two rows to use its version.
    if (named && entry.addon->version == carried) {
        ui.dot_row(palette::green, fmt::format("{}: installed, version {}", folder, entry.addon->version));
    } else if (entry.kept_link && named) {
        ui.dot_row(palette::green, fmt::format("{}: Brimvale {} in a linked folder, kept as it is", folder,
                                               entry.addon->version));
    } else if (entry.kept_link) {
        ui.dot_row(palette::green,
                   fmt::format("{}: a linked folder, kept as it is; no Brimvale version can be read in it", folder));
    } else if (!entry.addon) {
        ui.dot_row(palette::muted, fmt::format("{}: not installed", folder));
    } else {
        // Reached with an addon that has another version or another name: with 1.4 carried, a
        // Brimvale 1.3 in an ordinary folder ends here.
        ui.dot_row(palette::orange,
                   fmt::format("{}: {} {} found, update available", folder, entry.addon->name, entry.addon->version));
    }
}

void install_addon_step(CompanionApp& app, bool installed, Ui& ui) {
    const std::string carried = setup::embedded_addon_version();
    ui.text(fmt::format("Install the Brimvale addon {}", carried), strong());
    ui.text("It records your character (quests, professions, gear) and turns combat logging on for you. Read-only, "
            "no automation.");
    for (const AddonEntry& entry : app.detection().addons) addon_row(entry, carried, ui);
    // The installs run here on the GUI thread; the window waits for them.
    if (ui.primary_button("Install / update")) app.install_addon();
    // Once it is installed, Enter goes on with "Continue" rather than installing again.
    if (!installed) ui.default_focus();
    ui.text("If WoW is open, type /reload in game afterwards.", muted_text());
    show_setup_notes(app.setup_notes(), ui);
}

/// "{} s ago" since the log's last write, or "never" when that is unknown or in the future.
std::optional<std::chrono::seconds> log_age(const setup::LogStatus& status, system_clock::time_point now) {
    if (!status.modified) return std::nullopt;
    // File times count on their own clock, whose epoch can differ from the system clock's; they
    // must be converted before they are compared with `now`.
    const auto written = std::chrono::file_clock::to_sys(*status.modified);
    // A write time ahead of `now` (after the clock was set back, say) would give a negative age,
    // and -5 s would pass the `k_fresh_log` test in `log_rows` and show green.
    if (written > now) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(now - written);
}

void log_rows(const LogEntry& entry, system_clock::time_point now, Ui& ui) {
    ui.text(entry.flavor.folder, strong());
    const setup::LogStatus& status = entry.status;
    // The return also guards the rows below, which dereference the path.
    if (!status.log_path) {
        ui.dot_row(palette::red, "No log file yet: log in to WoW once with the addon installed.");
        return;
    }
    ui.dot_row(palette::green, fmt::format("Log file: {}", base::path_to_utf8(status.log_path->filename())));
    switch (status.advanced) {
        case setup::AdvancedLogging::On: ui.dot_row(palette::green, "Advanced Combat Logging: on"); break;
        case setup::AdvancedLogging::Off:
            ui.dot_row(palette::red, "Advanced Combat Logging: off (the addon turns it on at your next login)");
            break;
        case setup::AdvancedLogging::Undetermined:
            ui.dot_row(palette::muted, "Advanced Combat Logging: no header yet");
            break;
    }
    const auto age = log_age(status, now);
    const std::string when = age ? fmt::format("{} s ago", age->count()) : std::string("never");
    // An unknown age is muted. Ages are cut to whole seconds and the limit is included, so 600.9 s
    // counts as 600 and is green, while 601 s is muted.
    ui.dot_row(age && *age <= k_fresh_log ? palette::green : palette::muted,
               fmt::format("Last write: {}. WoW writes in bursts, so a minute or two of lag is normal.", when));
}

void combat_logging_step(CompanionApp& app, Ui& ui) {
    ui.text(wizard_step_name(WizardStep::CombatLogging), strong());
    ui.text("Brimvale reviews your pulls from the combat log file the game writes. The addon turns logging on when "
            "you log in.");
    ui.text("Advanced Combat Logging adds health and positions, which reviews need. The addon enables it; you can "
            "also tick System > Network > Advanced Combat Logging.");
    ui.text(fmt::format("Live XP per hour: the addon also turns the chat log on ({}). Brimvale reads only your own "
                        "XP, level-up, quest, loot and money lines from it, never your chats (say, party, whisper, "
                        "guild), and uploads totals only, never a line. Turn it off in game with /bv.",
                        k_chat_log));
    const auto& logs = app.detection().logs;
    // There is no return here: the checkbox below works without an install.
    if (logs.empty()) ui.dot_row(palette::muted, "No install to check yet.");
    const system_clock::time_point now = app.wall_now();
    for (const LogEntry& entry : logs) log_rows(entry, now, ui);
    const bool combat = app.status_snapshot().combat_enabled;
    // The same setting as "Combat analysis" on the status screen, so a change in either place
    // shows in the other.
    if (const auto on = ui.checkbox("Analyze my pulls (upload a ~2 KB summary after each pull)", combat)) {
        app.set_combat_enabled(*on);
    }
}

void ready_step(CompanionApp& app, Ui& ui) {
    ui.text("Ready", TextStyle{.color = palette::green, .strong = true, .size = TextSize::Large});
    // Closing ends the program unless it can hide in a tray.
    ui.text(app.keep_in_tray() && app.has_tray()
                ? "Play as usual. Brimvale Companion stays in the tray and syncs in the background."
                : "Play as usual. Brimvale Companion syncs in the background while it runs.");
    // This is the step's only way on, since `wizard_nav` draws no buttons here.
    if (ui.primary_button("Go to status")) app.finish_setup();
    ui.default_focus();
}

void wizard_card(CompanionApp& app, WizardStep step, std::uint32_t flags, Ui& ui) {
    switch (step) {
        case WizardStep::FindGame: find_game_step(app, ui); return;
        // Whether the forward button is enabled doubles as "installed". `screen_name` makes the
        // same test with the same flags, so the screen's name and the card's focus change in the
        // same frame.
        case WizardStep::InstallAddon: install_addon_step(app, forward_enabled(step, flags), ui); return;
        case WizardStep::LinkAccount: link_panel(app, ui); return;
        case WizardStep::CombatLogging: combat_logging_step(app, ui); return;
        case WizardStep::Ready: ready_step(app, ui); return;
    }
}

/// A step, told apart further where its controls or its main action change: the addon step once
/// the addon is installed, the link step by the link flow's state.
std::string screen_name(CompanionApp& app, WizardStep step, std::uint32_t flags) {
    if (step == WizardStep::InstallAddon && forward_enabled(step, flags)) return "addon installed";
    if (step != WizardStep::LinkAccount) return std::string(wizard_step_name(step));
    // The account is tested before the link state, as in `link_panel`, so the name matches the
    // card even if the state still holds an earlier flow.
    if (app.status_snapshot().account) return "linked";
    // The index just has to differ between states; its value has no meaning here. Going from
    // Requesting to Waiting gives a new name, while a change inside one state does not.
    return fmt::format("linking {}", app.link_state().value.index());
}

void wizard_nav(CompanionApp& app, WizardStep step, std::uint32_t flags, Ui& ui) {
    ui.row([&] {
        // The step tests stand before the button call, so on the first and last steps "Back" is
        // left out and not merely disabled.
        if (step != WizardStep::FindGame && step != WizardStep::Ready && ui.button("Back")) {
            app.set_wizard_step(step_back(step));
        }
        if (step == WizardStep::Ready) return;
        // The label, the enabled state and the target step all come from the same step and flags,
        // so the button leads where its text says.
        if (ui.primary_button(forward_label(step, flags), forward_enabled(step, flags))) {
            app.set_wizard_step(step_forward(step, flags));
        }
        // Where the step's card has no main action of its own.
        ui.default_focus();
    });
}

}  // namespace

void wizard_view(CompanionApp& app, Ui& ui) {
    // Returns before the flags are worked out, as they need a detection result.
    if (app.wizard().pending) {
        ui.screen("searching");
        wizard_searching(ui);
        return;
    }
    // Copied, so that the header, card and buttons of this frame stay on one step even when a
    // click sets another.
    const WizardStep step = app.wizard().step;
    const std::uint32_t flags = setup_flags(app.detection(), counts_as_linked(app.status_snapshot()));
    ui.screen(screen_name(app, step, flags));
    wizard_header(step, ui);
    ui.space(4);
    // The card is drawn before the buttons, so a card that asks for the default focus does so
    // ahead of the request in `wizard_nav`.
    ui.card([&] { wizard_card(app, step, flags, ui); });
    ui.space(8);
    wizard_nav(app, step, flags, ui);
}

}  // namespace brimvale::desktop
