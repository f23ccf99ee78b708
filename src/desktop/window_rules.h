#pragma once

#include <cstdint>
#include <string>

#include "desktop/status.h"
#include "desktop/tray.h"

namespace brimvale::desktop {

/// The tray's status and its words, first match wins: the server problem, then the other
/// problem (error); "not linked" once the link was checked and does not count as linked; "paused"; "syncing as {}" with an
/// account once setup is complete; otherwise "setup needed".
struct TrayState {
    TrayStatus status = TrayStatus::Attention;
    std::string text;
    friend bool operator==(const TrayState&, const TrayState&) = default;
};
[[nodiscard]] TrayState tray_state(const StatusSnapshot& status, bool setup_complete);

/// What a close request does.
enum class CloseAction : std::uint8_t {
    /// The window closes and the program ends.
    Close,
    /// The close is cancelled and the window hides in the tray.
    Hide,
    /// The close is cancelled and the one-time tray notice shows.
    ShowNotice,
};

struct CloseInputs {
    bool quitting = false;
    /// An account is linked, whether or not the wizard shows.
    bool linked = false;
    bool has_tray = false;
    bool keep_in_tray = false;
    bool notice_shown = false;
};

/// Closing hides the window only while linked, with a tray icon and keep-in-tray on, unless
/// "Quit" was chosen; the first such close shows the notice instead.
[[nodiscard]] CloseAction close_action(const CloseInputs& inputs);

}  // namespace brimvale::desktop
