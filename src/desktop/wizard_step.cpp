/*
 * Moves the setup wizard between its steps, driven by detection flags and by button clicks. The
 * first detection result picks the step outright and clears `pending`; later ones can only send
 * the user back. The arithmetic and the literal comparisons rely on the steps being consecutive
 * integers, so a change to the enumerators must be carried through here.
 */
#include "desktop/wizard_step.h"

#include "desktop/detection.h"

namespace brimvale::desktop {
namespace {

bool has(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0; }

int index(WizardStep step) { return static_cast<int>(step); }

}  // namespace

std::string_view wizard_step_name(WizardStep step) {
    switch (step) {
        case WizardStep::FindGame: return "Find World of Warcraft";
        case WizardStep::InstallAddon: return "Install the Brimvale addon";
        case WizardStep::LinkAccount: return "Link your Brimvale account";
        case WizardStep::CombatLogging: return "Combat logging";
        case WizardStep::Ready: return "Ready";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

void apply_detection(WizardProgress& progress, std::uint32_t flags) {
    if (progress.pending) {
        if (!has(flags, setup_bit::game)) {
            progress.step = WizardStep::FindGame;
        } else if (!has(flags, setup_bit::addon)) {
            progress.step = WizardStep::InstallAddon;
        } else {
            progress.step = has(flags, setup_bit::linked) ? WizardStep::Ready : WizardStep::LinkAccount;
        }
        progress.setup_complete = progress.step == WizardStep::Ready;
        progress.pending = false;
        return;
    }
    // Only setup_complete ends these checks: a Ready step reached by a click is still moved back
    // when a flag is lost.
    if (progress.setup_complete || progress.step == WizardStep::FindGame) return;
    // The earliest missing requirement wins: at step 3 with neither addon nor link, the wizard
    // goes to step 1, not 2.
    if (!has(flags, setup_bit::game)) {
        progress.step = WizardStep::FindGame;
    } else if (index(progress.step) >= 2 && !has(flags, setup_bit::addon)) {
        progress.step = WizardStep::InstallAddon;
    } else if (index(progress.step) >= 3 && !has(flags, setup_bit::linked)) {
        progress.step = WizardStep::LinkAccount;
    }
}

bool forward_enabled(WizardStep step, std::uint32_t flags) {
    switch (step) {
        case WizardStep::FindGame: return has(flags, setup_bit::game);
        case WizardStep::InstallAddon: return has(flags, setup_bit::addon);
        case WizardStep::LinkAccount: return has(flags, setup_bit::linked);
        case WizardStep::CombatLogging: return true;
        case WizardStep::Ready: return false;
    }
    return false;
}

std::string_view forward_label(WizardStep step, std::uint32_t flags) {
    if (step == WizardStep::CombatLogging && !has(flags, setup_bit::logging)) return "Skip for now";
    return "Continue";
}

WizardStep step_forward(WizardStep step, std::uint32_t flags) {
    // Ready has no successor; stopping there keeps the sum at 4 or less, a valid step.
    if (step == WizardStep::Ready || !forward_enabled(step, flags)) return step;
    return static_cast<WizardStep>(index(step) + 1);
}

WizardStep step_back(WizardStep step) {
    // One below FindGame would be -1, which wraps to 255 in the enum's std::uint8_t.
    if (step == WizardStep::FindGame || step == WizardStep::Ready) return step;
    return static_cast<WizardStep>(index(step) - 1);
}

}  // namespace brimvale::desktop
