#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "companion/channel.h"
#include "desktop/picture.h"
#include "desktop/shell.h"

namespace brimvale::desktop {

enum class TrayStatus : std::uint8_t { Syncing = 0, Attention = 1, Error = 2 };

enum class TrayEvent : std::uint8_t { Open = 0, TogglePause = 1, Quit = 2 };

/// The program's name as the tray shows it: the menu's title and the start of every tooltip.
inline constexpr const char* k_tray_title = "Brimvale Companion";

/// The tray base with the status dot: (W-7, H-7) is the dot's centre, radius 6 in the status
/// colour, up to 7.5 the border. None when the platform refuses the picture.
[[nodiscard]] std::optional<Picture> tray_icon_image(TrayStatus status);
/// The same on a given base picture.
[[nodiscard]] Picture draw_status_dot(Picture base, TrayStatus status);

/// The notification-area icon with its menu ("Open Brimvale Companion", "Pause sync", a
/// separator, "Quit"). Its events are sent on the channel given to `build_tray` and raise the
/// window through the handle; it is removed when the object is destroyed.
class Tray {
public:
    virtual ~Tray() = default;
    /// Applies a new picture, tooltip "Brimvale Companion: {text}" and pause item text, but only
    /// when the status or the paused flag changed since the last call (always on the first).
    virtual void refresh(TrayStatus status, bool paused, std::string_view text) = 0;
    /// Whether a notification area shows the icon now. The icon may wait for one to appear (a
    /// panel that starts after the program) or lose it (a panel that ends); the window hides
    /// into the tray only while this holds. Any thread may ask.
    [[nodiscard]] virtual bool shown() const = 0;
};

/// What the icon shows, as both platforms' trays take it from the GUI thread.
struct TrayLook {
    /// None when the platform refuses the picture: the icon keeps the one it has.
    std::optional<Picture> picture;
    std::string tooltip;
    std::string pause_label;
};

/// The look an icon starts with, before the first refresh: the Attention picture, the title
/// alone as tooltip, "Pause sync".
[[nodiscard]] TrayLook first_tray_look();

/// What `Tray::refresh` asks of the icon: a new look only when the status or the paused flag
/// differs from the last call's (always on the first).
class TrayRefreshes {
public:
    /// The look for this refresh, or none when it changes nothing.
    [[nodiscard]] std::optional<TrayLook> next(TrayStatus status, bool paused, std::string_view text);

private:
    std::optional<TrayStatus> m_last_status;
    std::optional<bool> m_last_paused;
};

/// The icon, or none when the platform has no notification area at all (the window then runs
/// without one). On Linux a working session bus gives an icon even while no panel is there
/// yet: it appears when one starts.
[[nodiscard]] std::unique_ptr<Tray> build_tray(companion::Sender<TrayEvent> events,
                                               std::shared_ptr<WindowHandle> window);

/// Readies `build_tray` for a process with other threads: call it before a second thread starts.
/// On Linux it registers the GLib types the bus thread uses, as `prepare_system_credential_store`
/// does for the keyring's.
void prepare_tray();

/// The longest start of `text` that takes at most `units` UTF-16 code units, cut between
/// characters (a tooltip of fixed size, such as the Windows notification area's).
[[nodiscard]] std::string fit_utf16(std::string_view text, std::size_t units);

/// What a tray event asks of the window: Open raises it (visible, restored, focused); every
/// event then asks for a frame so that the window handles it.
void show_window(WindowHandle& window, TrayEvent event);

}  // namespace brimvale::desktop
