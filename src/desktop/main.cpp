// brimvale: the desktop program. One window, one instance per user, the sync in the background.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.h"
#include "companion/config.h"
#include "companion/context.h"
#include "companion/update_glue.h"
#include "desktop/app.h"
#include "desktop/entry.h"
#include "desktop/error_box.h"
#include "desktop/picture.h"
#include "desktop/program.h"
#include "desktop/shell.h"
#include "desktop/single_instance.h"
#include "desktop/spawn.h"
#include "desktop/tray.h"
#include "platform/credentials.h"

namespace brimvale::desktop {
namespace {

std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }
void sleep_for(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

/// The updater's start-up check, at every start; after an update, then the wait until the old
/// instance has let go of the lock and the single-instance port.
void wait_for_old_instance(const DesktopArgs& args, InstanceClaim& claim) {
    if (auto context = companion::open_app_context(desktop_context_options(args.config_dir))) {
        (void)companion::update_startup_check(context->config_dir);  // its report is for the console program
    }
    if (!args.after_update) return;
    wait_for_release(claim, k_instance_port, steady_now, sleep_for);
}

/// The login entry starts the program as it was started here, on the same settings folder.
AutostartEntry autostart_entry(const std::vector<std::string>& arguments, const DesktopArgs& args) {
    AutostartEntry entry;
    if (args.config_dir) entry.config_dir = base::absolute_path(*args.config_dir).value_or(*args.config_dir);
#ifndef _WIN32
    std::error_code ec;
    const auto running = companion::running_exe();
    const auto cwd = std::filesystem::current_path(ec);
    if (running && !ec && !arguments.empty()) {
        const char* path_list = std::getenv("PATH");
        entry.program = started_program(arguments.front(), cwd, path_list != nullptr ? path_list : "", *running);
    }
#else
    (void)arguments;
#endif
    return entry;
}

}  // namespace

int gui_main(const std::vector<std::string>& arguments) {
    const DesktopArgs args = parse_desktop_args(arguments);
    // Nothing runs without the settings folder. Said in a box as well: a start from the menu or
    // at login has no terminal to read.
    const auto config_dir = companion::resolve_config_dir(args.config_dir);
    if (!config_dir) {
        std::fputs(fmt::format("Error: the settings folder: {}\n", config_dir.error()).c_str(), stderr);
        std::fflush(stderr);
        show_error_box("Brimvale Companion cannot start without its settings folder.", config_dir.error());
        return 1;
    }
    // Then, before anything else: of two starts at the same instant only one holds the lock. The
    // other asks the holder to show its window, however long the holder takes to listen. The
    // lock lies in the settings folder, the user's own, when the system has no runtime folder.
    InstanceClaim claim(k_instance_lock, *config_dir);
    // The tray's bus thread, the keyring calls of the sync worker and the link thread, and the
    // folder picker on the tray's thread set up GLib types at about the same time: the ones
    // they share are registered here, while this is the only thread.
    platform::prepare_system_credential_store();
    prepare_tray();
    wait_for_old_instance(args, claim);
    if (claim.held_elsewhere()) {
        const HandOver handed = hand_over(claim, k_instance_port, steady_now, sleep_for);
        if (handed == HandOver::Shown) return 0;
        // A holder that never listens: nothing to show, and this start must not run beside it.
        if (handed == HandOver::GaveUp) return 1;
    }
    auto probe = single_instance_probe();
    // Not even a listener on a port of the system's choice: nothing to run on.
    if (!probe) return 1;
    // Another desktop program answered and shows its window.
    if (!*probe) return 0;
    // Answered from now on: a second start must not wait for the window, which takes seconds
    // to come up on a loaded machine. What it asks is done once the window exists.
    auto window = std::make_shared<PendingWindow>();
    claim.publish_port((*probe)->port());
    spawn_detached([listener = std::move(**probe), window]() mutable { instance_listener(std::move(listener), window); });
    AppStart start{
        .config_dir = args.config_dir,
        .url = args.url,
        .start_hidden = args.tray,
    };
    const AutostartEntry autostart = autostart_entry(arguments, args);
    // A start into the tray never shows the window for a moment: the application object shows
    // it when no tray icon comes.
    const WindowOptions options{.title = "Brimvale Companion", .visible = !args.tray, .icon = app_icon_image()};
    const auto shown = run_shell(options, [&](ShellContext& shell) -> std::unique_ptr<ShellApp> {
        window->attach(shell.window());
        return std::make_unique<CompanionApp>(shell, std::move(start), system_services(autostart));
    });
    if (!shown) {
        std::fputs(fmt::format("Error: {}\n", shown.error()).c_str(), stderr);
        return 1;
    }
    return 0;
}

}  // namespace brimvale::desktop

// On Windows the entry is wWinMain (main_win32.cpp).
#ifndef _WIN32
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const int code = brimvale::desktop::gui_main(arguments);
    std::fflush(nullptr);
    // The background threads are not joined and nothing is saved at exit: every file was written
    // when it changed. Ending here keeps those threads from running into torn-down statics.
    std::_Exit(code);
}
#endif
