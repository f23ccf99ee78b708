#pragma once

#include <cstdint>
#include <string_view>

namespace brimvale::desktop {

enum class WizardStep : std::uint8_t { FindGame = 0, InstallAddon = 1, LinkAccount = 2, CombatLogging = 3, Ready = 4 };

/// "Find World of Warcraft", "Install the Brimvale addon", "Link your Brimvale account",
/// "Combat logging", "Ready".
[[nodiscard]] std::string_view wizard_step_name(WizardStep step);

/// Where the wizard stands.
struct WizardProgress {
    /// No detection result has chosen the step yet.
    bool pending = true;
    WizardStep step = WizardStep::FindGame;
    /// The status screen shows instead of the wizard.
    bool setup_complete = false;
    friend bool operator==(const WizardProgress&, const WizardProgress&) = default;
};

/// A detection result's effect: the first one chooses the step (0 without the game, 1 without
/// the addon, else 4 when linked and 2 when not; 4 completes setup); later ones, until setup is
/// complete, only move it back (no game: 0; from 2 on without the addon: 1; from 3 on without
/// the link: 2).
void apply_detection(WizardProgress& progress, std::uint32_t flags);

/// The forward button of steps 0 to 3: enabled by the step's bit, always at step 3.
[[nodiscard]] bool forward_enabled(WizardStep step, std::uint32_t flags);
/// "Continue", or at step 3 without advanced logging "Skip for now".
[[nodiscard]] std::string_view forward_label(WizardStep step, std::uint32_t flags);
/// The step after a click on the forward button (unchanged while it is disabled).
[[nodiscard]] WizardStep step_forward(WizardStep step, std::uint32_t flags);
/// The step after "Back" (steps 1 to 3).
[[nodiscard]] WizardStep step_back(WizardStep step);

}  // namespace brimvale::desktop
