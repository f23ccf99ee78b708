/*
 * Draws the window's title and the status screen. `main_screen` puts the title above a scroll area
 * that holds the problems and `main_view`, which hands over to the wizard until setup is complete.
 * After that, one status snapshot and one clock reading per frame feed the cards, so that their
 * rows agree with each other. Controls keep no state here: they call the application object, and a
 * later frame reads the values back.
 */
#include "desktop/views.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/app.h"
#include "desktop/ui.h"
#include "desktop/update_bars.h"
#include "desktop/uploads.h"

namespace brimvale::desktop {
namespace {

#ifdef _WIN32
constexpr std::string_view k_autostart_label = "Start with Windows (in the tray)";
#else
constexpr std::string_view k_autostart_label = "Start at login (in the tray)";
#endif

// In the unit of `UploadEntry::time_ms`, so that `relative_time` gets two like values. Parts of a
// millisecond are cut off (1,999,999 µs gives 1999), and a clock set before 1970 gives 0 instead
// of a negative number.
std::int64_t epoch_ms(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return std::max<std::int64_t>(ms, 0);
}

/// The flavours in order, each run of one name shown once; "not found" without any.
std::string game_line(const std::vector<std::string>& flavors) {
    if (flavors.empty()) return "Game: not found";
    std::string names;
    for (std::size_t i = 0; i < flavors.size(); ++i) {
        // Compares with the entry just before, so only neighbours merge: {"A", "A", "B", "A"}
        // gives "Game: A, B, A". The names must come grouped for each to show once.
        if (i > 0 && flavors[i] == flavors[i - 1]) continue;
        if (!names.empty()) names += ", ";
        names += flavors[i];
    }
    return fmt::format("Game: {}", names);
}

std::string live_line(const companion::LivePayload& live) {
    std::string place = "?";
    // The map's name wins over the zone's; with neither, the place stays "?".
    if (live.map) {
        place = live.map->name;
    } else if (live.zone) {
        place = live.zone->name;
    }
    return fmt::format("Live: {} · {} ({}) · {}", place, live.kind, live.size,
                       live.in_combat ? "in combat" : "out of combat");
}

void status_card(const StatusSnapshot& status, Ui& ui) {
    // The red "Not linked" needs a finished check and a token that is not in doubt. Before the
    // check, or with `token_unconfirmed` set, the row stays muted, so that an open question does
    // not look like a missing link.
    if (status.account) {
        ui.dot_row(palette::green, fmt::format("Linked as {}", *status.account));
    } else if (status.link_checked && !status.token_unconfirmed) {
        ui.dot_row(palette::red, "Not linked");
    } else {
        ui.dot_row(palette::muted, "Checking link...");
    }
    // These rows do not exclude each other or the link row, so several can show at once.
    if (status.server_problem) ui.dot_row(palette::red, *status.server_problem);
    if (status.message) ui.dot_row(palette::red, *status.message);
    // One that got no answer says what the server row says; it shows once that row goes, until
    // an upload works.
    if (status.upload_problem && !(status.upload_unanswered && status.server_problem)) {
        ui.dot_row(palette::red, *status.upload_problem);
    }
    ui.dot_row(palette::muted,
               fmt::format("Character: {}", status.character.value_or("none yet (log in once with the addon)")));
    ui.dot_row(palette::muted, game_line(status.flavors));
    if (status.group) ui.dot_row(palette::green, live_line(*status.group));
}

void settings_card(CompanionApp& app, const StatusSnapshot& status, Ui& ui) {
    // The condition tests whether the checkbox returned a value; `*on` is the new tick. The box is
    // the opposite of `paused`, so both directions are negated: ticking it gives
    // `set_paused(false)`.
    if (const auto on = ui.checkbox("Sync on", !status.paused)) app.set_paused(!*on);
    if (const auto on = ui.checkbox("Combat analysis (a summary after each pull)", status.combat_enabled)) {
        app.set_combat_enabled(*on);
    }
    // Any status other than On shows as unticked.
    const bool improve = status.improve == companion::ImproveStatus::On;
    // The box keeps the old value until the consent thread has the service's answer.
    if (const auto on = ui.checkbox("Help improve Brimvale", improve, status.account.has_value())) {
        app.start_consent_change(*on);
    }
    ui.text("Stores text transcripts of your conversations with Brimvale (and the tools and findings it used) up to "
            "30 days for quality review. No audio. Never used to train AI. View or delete on your account page.",
            muted_text());
    // Once ticked it stays enabled, so that it can always be turned off.
    const bool raw_logs_allowed = improve && status.combat_enabled;
    // With sharing on and Help improve turned off, the first operand keeps the box usable; once
    // unticked, it is disabled until both settings are on again.
    if (const auto on = ui.checkbox("Share full combat logs for review", status.raw_logs_enabled,
                                    status.raw_logs_enabled || raw_logs_allowed)) {
        app.set_raw_logs_enabled(*on);
    }
    // Follows the two settings and not the tick, so a ticked box can stand above the text that
    // names what it needs.
    ui.text(raw_logs_allowed ? "Each pull's raw log, gzipped (at most 5 MB), deleted after 30 days."
                             : "Needs Combat analysis and Help improve Brimvale.",
            muted_text());
    if (const auto on = ui.checkbox("Keep running in the tray when closed", app.keep_in_tray())) {
        app.set_keep_in_tray(*on);
    }
    if (const auto on = ui.checkbox(k_autostart_label, app.autostart())) app.set_autostart(*on);
    auto_update_setting(ui, app.context().config_dir);
}

void uploads_card(const StatusSnapshot& status, std::int64_t now_ms, Ui& ui) {
    ui.text("Last uploads", TextStyle{.strong = true});
    if (status.uploads.empty()) {
        ui.text("Nothing yet. Character state goes up after /reload or logout; pulls right after they end.",
                TextStyle{.color = palette::muted, .size = TextSize::Small});
        return;
    }
    for (const UploadEntry& entry : status.uploads) {
        // The detail stands beside the title when it fits there whole, else on the line beneath.
        ui.row(
            [&] {
                // Any kind other than "pull" gets the green dot.
                ui.dot_row(entry.kind == "pull" ? palette::orange : palette::green, entry.title,
                           TextStyle{.strong = true});
                // Worked out from this frame's clock, so the age moves on while the list itself
                // stays the same.
                ui.text(fmt::format("{} · {}", entry.detail, relative_time(entry.time_ms, now_ms)), muted_text());
            },
            RowWrap::Below);
    }
}

void status_actions(CompanionApp& app, const StatusSnapshot& status, Ui& ui) {
    ui.row([&] {
        if (ui.primary_button("Open Brimvale")) app.open_service_page();
        if (ui.button("Run setup again")) app.run_setup_again();
        // While unlinking runs, the spinner replaces the button, so a second request cannot be
        // made from here. Without an account, && stops before the button is drawn.
        if (app.unlinking()) {
            ui.spinner();
            ui.text("Unlinking...");
        } else if (status.account && ui.button("Unlink")) {
            app.ask_unlink();
        }
    });
    if (const auto& error = app.unlink_error()) ui.dot_row(palette::red, fmt::format("Unlinking failed: {}", *error));
}

}  // namespace

void main_screen(CompanionApp& app, Ui& ui) {
    ui.row([&] {
        ui.image(app.logo(), 40, 40);
        ui.column([&] {
            ui.text("Brimvale Companion", TextStyle{.strong = true, .size = TextSize::Heading});
            ui.text("Your character and pulls, synced to Brimvale",
                    TextStyle{.color = palette::muted, .size = TextSize::Small});
        });
    });
    ui.space(6);
    ui.scroll_area([&] {
        // Drawn ahead of `main_view`, so problems show above the wizard as well as above the
        // status screen.
        for (const std::string& problem : app.problems()) ui.dot_row(palette::red, problem);
        main_view(app, ui);
    });
}

void main_view(CompanionApp& app, Ui& ui) {
    if (!app.wizard().setup_complete) {
        wizard_view(app, ui);
        return;
    }
    // No control takes the focus as it opens: Tab starts at the top.
    ui.screen("status");
    const StatusSnapshot status = app.status_snapshot();
    const std::int64_t now_ms = epoch_ms(app.wall_now());
    // The actions come first, so that they are in view at the window's default size; the space
    // keeps the focus outline of the first one inside the scroll area.
    ui.space(3);
    status_actions(app, status, ui);
    ui.space(8);
    ui.card([&] { status_card(status, ui); });
    ui.space(6);
    ui.card([&] { settings_card(app, status, ui); });
    ui.space(6);
    ui.card([&] { uploads_card(status, now_ms, ui); });
}

}  // namespace brimvale::desktop
