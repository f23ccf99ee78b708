/*
 * Draws the account link card afresh each frame. `link_panel` shows the linked account if the
 * status snapshot has one; otherwise it reads the link state once and draws the rows for the
 * alternative it holds. Clicks go to the application object, which keeps the state between frames,
 * so their effect shows when a later frame reads it again.
 */
#include "desktop/views.h"

#include <string>
#include <variant>

#include <fmt/format.h>

#include "desktop/app.h"
#include "desktop/link.h"
#include "desktop/ui.h"

namespace brimvale::desktop {
namespace {

/// The only place in the window where the server origin changes.
void server_url_section(CompanionApp& app, Ui& ui) {
    ui.text("Shared with the command line. Use https://, or http://localhost for a local server.", muted_text());
    ui.row([&] {
        // Edited in place; Enter in the field saves as the button does.
        const bool submitted = ui.text_field("server-url", app.origin_field(), 280).submitted;
        // The button stands left of ||, so it is drawn even in the frame where Enter was pressed;
        // with `submitted` first, that frame would skip it.
        if (ui.button("Save") || submitted) app.save_server_url();
    });
    // Three cases: no result yet draws nothing, a saved origin is reached through two stars (the
    // optional, then the result in it), and a failure shows its error.
    const auto& result = app.url_result();
    if (!result) return;
    if (*result) {
        ui.dot_row(palette::green, fmt::format("Saved: {}", **result));
    } else {
        ui.dot_row(palette::red, result->error());
    }
}

/// Shown while no link thread runs, so that a click never starts a second one.
void link_start(CompanionApp& app, Ui& ui) {
    ui.text("Your browser opens Brimvale. Sign in with Discord and approve this computer.");
    if (ui.primary_button("Link in browser")) app.start_link();
    ui.default_focus();
    ui.collapsing("Advanced: server URL", [&] { server_url_section(app, ui); });
}

void waiting_rows(CompanionApp& app, const LinkState::Waiting& waiting, Ui& ui) {
    ui.text("Approve this computer in the browser window that just opened.");
    ui.text(waiting.user_code,
            TextStyle{.color = palette::orange, .strong = true, .size = TextSize::Code, .monospace = true});
    ui.text(fmt::format("On another device? Open {} and enter the code.", waiting.verification_uri),
            TextStyle{.color = palette::muted, .size = TextSize::Small});
    ui.row([&] {
        ui.spinner();
        ui.text("Waiting for approval...");
        if (ui.button("Open browser again")) app.open_url(waiting.browser_url);
    });
}

// Joins the lambdas into one visitor; without the using-declaration, a call would be ambiguous
// between the bases. C++20 deduces the bases from the braces.
template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

}  // namespace

void link_panel(CompanionApp& app, Ui& ui) {
    ui.text("Link your Brimvale account", TextStyle{.strong = true});
    if (const auto account = app.status_snapshot().account) {
        ui.dot_row(palette::green, fmt::format("Linked as {}", *account));
        return;
    }
    const LinkState state = app.link_state();
    // A lambda for the exact type beats the generic `const auto&` one, which takes the
    // alternatives not named here and offers the link button.
    std::visit(Overloaded{
                   [&](const LinkState::Requesting&) {
                       ui.row([&] {
                           ui.spinner();
                           ui.text("Asking Brimvale for a code...");
                       });
                   },
                   [&](const LinkState::Waiting& waiting) { waiting_rows(app, waiting, ui); },
                   [&](const LinkState::Failed& failed) {
                       ui.dot_row(palette::red, fmt::format("Linking failed: {}", failed.message));
                       link_start(app, ui);
                   },
                   [&](const auto&) { link_start(app, ui); },
               },
               state.value);
}

}  // namespace brimvale::desktop
