/*
 * Turns a thread's start into a plain yes or no by blocking the caller on a promise that the new
 * thread fulfils.
 */
#include "desktop/tray_thread.h"

#include <system_error>
#include <utility>

namespace brimvale::desktop {

bool start_tray_thread(base::Thread& thread, std::function<void(std::promise<bool>&)> run) {
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    try {
        thread = base::Thread([run = std::move(run), &started] { run(started); });
    } catch (const std::system_error&) {
        return false;
    }
    if (result.get()) return true;
    // `run` may still be using its tray, which the callers destroy on false.
    thread.join();
    return false;
}

}  // namespace brimvale::desktop
