#pragma once

namespace brimvale::desktop {

class CompanionApp;
class Ui;

// The screens inside the central panel. Each frame draws them afresh from a status snapshot and
// the application object; what a control does goes through the application object's operations.

/// The logo and title, then, in a scroll area, `main_view`.
void main_screen(CompanionApp& app, Ui& ui);

/// The setup wizard until setup is complete, then the status screen: the row of actions, the
/// account and game card, the settings card and the last uploads.
void main_view(CompanionApp& app, Ui& ui);

/// The searching row until the first detection result; then the steps' header, the current
/// step's card and the "Back" and forward buttons.
void wizard_view(CompanionApp& app, Ui& ui);

/// The link step's card: the linked account, or the link flow's state with the link button and
/// the "Advanced: server URL" section.
void link_panel(CompanionApp& app, Ui& ui);

}  // namespace brimvale::desktop
