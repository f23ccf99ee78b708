// The platform behind the application object in the running program.
#include <chrono>

#include "client/device.h"
#include "companion/device.h"
#include "desktop/app.h"
#include "desktop/folder_picker.h"
#include "desktop/sync_worker.h"
#include "desktop/update_bars.h"
#include "setup/autostart.h"

namespace brimvale::desktop {

AppServices system_services(const AutostartEntry& autostart) {
    return AppServices{
        // The sync worker runs for as long as the process.
        .start_sync_worker = start_sync_worker,
        .build_tray = build_tray,
        .detect = detect_setup,
        .autostart_enabled = [] { return setup::autostart_enabled(); },
        .now = [] { return std::chrono::steady_clock::now(); },
        .updates = system_update_services(),
        .credentials = nullptr,
        // A browser that does not start is not noticed.
        .open_url = [](std::string_view url) { (void)companion::open_url(url); },
        .pick_folder = pick_folder,
        .set_autostart = [autostart](bool on) { return set_program_autostart(on, autostart); },
        .wall_now = [] { return std::chrono::system_clock::now(); },
        .poll_timing = client::PollTiming::real(),
    };
}

}  // namespace brimvale::desktop
