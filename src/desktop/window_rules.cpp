/*
 * Decides what the tray reports and what a close request does, from nothing but the values passed
 * in, so the order of the tests is the policy.
 */
#include "desktop/window_rules.h"

#include <fmt/format.h>

namespace brimvale::desktop {

TrayState tray_state(const StatusSnapshot& status, bool setup_complete) {
    if (status.server_problem) return {TrayStatus::Error, *status.server_problem};
    if (status.message) return {TrayStatus::Error, *status.message};
    // Until the link has been checked, an unlinked status is not reported as such and falls
    // through to the later tests.
    if (!counts_as_linked(status) && status.link_checked) return {TrayStatus::Attention, "not linked"};
    if (status.paused) return {TrayStatus::Attention, "paused"};
    if (status.account && setup_complete) return {TrayStatus::Syncing, fmt::format("syncing as {}", *status.account)};
    return {TrayStatus::Attention, "setup needed"};
}

CloseAction close_action(const CloseInputs& inputs) {
    if (inputs.quitting || !inputs.linked || !inputs.has_tray || !inputs.keep_in_tray) {
        return CloseAction::Close;
    }
    return inputs.notice_shown ? CloseAction::Hide : CloseAction::ShowNotice;
}

}  // namespace brimvale::desktop
