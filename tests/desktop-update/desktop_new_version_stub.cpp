// Plays a newly installed desktop program of version 0.5.0 in the update tests. Started as the
// old one relaunches it, it says how it was started and then does what the real program does
// first: it tries the per-user lock, confirms its start and waits for the old instance to let
// go of the lock and the single-instance port.
//   BRIMVALE_STUB_EXIT=<code>: ends at once with that code, unconfirmed.
//   BRIMVALE_STUB_HOLD=<file>: confirms only once that file exists (ends unconfirmed after 40 s).
//   BRIMVALE_STUB_NOTE=<file>: what it says goes there too (a Windows program's output may have
//   nowhere to go).
// Last it says whether the port was its own, and ends with 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "companion/context.h"
#include "desktop/entry.h"
#include "desktop/single_instance.h"
#include "update/log.h"
#include "update/markers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (const char* note = std::getenv("BRIMVALE_STUB_NOTE")) {
        if (std::FILE* file = std::fopen(note, "a")) {
            std::fputs((line + "\n").c_str(), file);
            std::fclose(file);
        }
    }
}

bool hold_released() {
    const char* hold = std::getenv("BRIMVALE_STUB_HOLD");
    if (hold == nullptr) return true;
    for (auto waited = 0ms; waited < 40s; waited += 50ms) {
        if (fs::exists(hold)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    namespace desktop = brimvale::desktop;
    const std::vector<std::string> arguments(argv, argv + argc);
    std::string line = "brimvale 0.5.0 started with";
    for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + arguments[i];
    say(line);
    if (const char* code = std::getenv("BRIMVALE_STUB_EXIT")) return std::atoi(code);
    if (!hold_released()) return 0;

    const desktop::DesktopArgs args = desktop::parse_desktop_args(arguments);
    auto context = brimvale::companion::open_app_context(desktop::desktop_context_options(args.config_dir));
    if (!context) {
        say("cannot open the settings: " + context.error());
        return 0;
    }
    desktop::InstanceClaim claim(desktop::k_instance_lock, context->config_dir);
    const brimvale::update::UpdateLog log(context->config_dir);
    (void)brimvale::update::startup_check(brimvale::update::updates_dir(context->config_dir),
                                          fs::absolute(argv[0]).parent_path(), "0.5.0", log);
    if (!args.after_update) return 0;
    desktop::wait_for_release(
        claim, desktop::k_instance_port, [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
    const bool own = !claim.held_elsewhere() && brimvale::platform::LoopbackListener::bind(
                                                    desktop::k_instance_port, brimvale::platform::instance_port_reuse())
                                                    .has_value();
    say(own ? "brimvale 0.5.0 has the instance port" : "brimvale 0.5.0 found the instance port taken");
    return 0;
}
