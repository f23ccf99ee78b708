#include "desktop/tray.h"

namespace brimvale::desktop {

// Without a notification area the window runs on its own: closing it ends the program.
std::unique_ptr<Tray> build_tray(companion::Sender<TrayEvent>, std::shared_ptr<WindowHandle>) { return nullptr; }

}  // namespace brimvale::desktop
