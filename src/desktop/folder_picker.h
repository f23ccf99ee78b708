#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brimvale::desktop {

/// The desktop's own folder picker, titled `title`, modal: the calling thread waits until it
/// closes. On Linux GTK's (through the desktop portal where the desktop offers one), run on the
/// thread that owns GLib's default main context (the tray's, while a tray runs), else on the
/// calling thread; on Windows the shell's, on the calling thread, in front of its active window.
/// The chosen folder; none when the user cancels or when no picker can open (no display).
[[nodiscard]] std::optional<std::filesystem::path> pick_folder(std::string_view title);

}  // namespace brimvale::desktop
