// The platform behind the application object in the running program.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "desktop/app.h"
#include "desktop/single_instance.h"
#include "desktop/sync_worker.h"
#include "desktop/update_bars.h"
#include "setup/autostart.h"

namespace brimvale::desktop {
namespace {

/// Starts a thread that runs for as long as the process; the program cannot run without it.
template <typename Body>
void start_for_good(Body&& body) {
    try {
        std::thread(std::forward<Body>(body)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace

AppServices system_services() {
    return AppServices{
        .start_sync_worker =
            [](const companion::ContextOptions& options, std::shared_ptr<SharedStatus> status,
               std::shared_ptr<WindowHandle> window) {
                start_for_good([options, status = std::move(status), window = std::move(window)] {
                    run_sync_worker(options, status, window);
                });
            },
        .start_instance_listener =
            [](platform::LoopbackListener listener, std::shared_ptr<WindowHandle> window) {
                start_for_good([listener = std::move(listener), window = std::move(window)]() mutable {
                    instance_listener(std::move(listener), std::move(window));
                });
            },
        .build_tray = build_tray,
        .detect = detect_setup,
        .autostart_enabled = [] { return setup::autostart_enabled(); },
        .now = [] { return std::chrono::steady_clock::now(); },
        .updates = system_update_services(),
    };
}

}  // namespace brimvale::desktop
