/*
 * Updates the program from the console: looks for a newer release, prints it and, unless only
 * checking, fetches and installs it. The installer gets a callback that starts the new console
 * program through `verify_new_cli_exe`, so the outcome depends on the new version running and not
 * just on its files being in place. Stops are held back only from the installation on.
 */
#include "console/update_command.h"

#include <vector>

#include <fmt/format.h>

#include "base/path_text.h"
#include "client/api_client.h"
#include "companion/context.h"
#include "companion/output.h"
#include "companion/update_glue.h"
#include "console/held_stops.h"
#include "console/terminal_text.h"
#include "update/install.h"
#include "update/log.h"
#include "update/manifest.h"
#include "update/markers.h"
#include "update/platform_names.h"

namespace brimvale::console {

using namespace companion;
namespace fs = std::filesystem;

namespace {

// Version and date sit inside a sentence, so their line feeds are replaced; the notes are a block
// of their own and keep theirs.
void print_available(const update::Manifest& manifest, Output& output) {
    output.out(fmt::format("Update available: v{} (you have v{}), released {}.\n", terminal_text(manifest.version),
                           client::k_app_version, manifest.date.empty() ? "recently" : terminal_text(manifest.date)));
    if (!manifest.notes.empty()) output.out(fmt::format("\n{}\n\n", terminal_text(manifest.notes, LineFeeds::Keep)));
}

}  // namespace

std::expected<void, std::string> cmd_update(const AppContext& context, Output& output, bool check_only) {
    const update::UpdateLog log(context.config_dir);
    auto origin = server_origin(context);
    if (!origin) return std::unexpected(origin.error());
    // Written before the check, so the log names the server even when the check fails.
    log.write(fmt::format("update check (v{}) against {}", client::k_app_version, *origin));
    auto manifest = check_for_update(context);
    if (!manifest) return std::unexpected(manifest.error());
    // An error was handled above; an empty value means that there is nothing newer, which is a
    // success.
    if (!*manifest) {
        output.out(fmt::format("Brimvale Companion v{} is up to date.\n", client::k_app_version));
        return {};
    }
    const update::Manifest& release = **manifest;
    print_available(release, output);
    if (check_only) {
        output.out("Run `brimvale-companion update` to install it (or use Brimvale.exe).\n");
        return {};
    }
    auto update_ctx = update_context(context, [&output](std::string_view line) {
        // `terminal_text` replaces line feeds here, so each log line stays one line.
        output.err(fmt::format("{}\n", terminal_text(line)));
    });
    if (!update_ctx) return std::unexpected(update_ctx.error());
    const std::string config_dir = base::path_to_utf8(context.config_dir);
    const fs::path updates = update_ctx->updates_dir;
    // Captures locals by reference, so it may be called only while this function runs, as it is
    // inside `install_fetched`.
    const update::Relaunch relaunch = [&](const fs::path& install_dir) {
        return verify_new_cli_exe(install_dir, config_dir, updates, release.version);
    };
    // Fetched before stops are held: Ctrl+C during a long download still ends the program at once.
    auto extracted = update::fetch_update(*update_ctx, release);
    if (!extracted) return std::unexpected(extracted.error());
    // From the first change on, a stop waits for the outcome: ended halfway, the new programs
    // and addons would stay unconfirmed with nothing to roll them back. Twice the confirmation's
    // time limit leaves room for the wait and a rollback after it, and a new program that
    // confirmed but never ends cannot hold a stop for ever.
    const HeldStops held(2 * k_confirm_timeout);
    if (auto installed = update::install_fetched(*update_ctx, release, *extracted, relaunch); !installed) {
        return std::unexpected(installed.error());
    }
    // `held` lives until the return, so a stop that came during the installation ends the program
    // only after this line is printed.
    output.out(fmt::format("Updated to v{}. If Brimvale.exe is open, restart it to use the new version.\n",
                           terminal_text(release.version)));
    return {};
}

std::expected<void, std::string> verify_new_cli_exe(const fs::path& install_dir, std::string_view config_dir,
                                                    const fs::path& updates_dir, std::string_view version) {
    const fs::path exe = install_dir / update::k_platform_names.console_exe;
    // The same config folder is passed on, so the new program does not fall back to another one.
    const std::vector<std::string> args = {"version", "--config-dir", std::string(config_dir)};
    auto child = start_new_version(exe, args, updates_dir, version);
    if (!child) return std::unexpected(child.error());
    const update::ExitStatus status = (*child)->wait();
    // Only a normal exit with 0 counts; any other kind of ending is a failure, whatever its value.
    if (status.kind == update::ExitStatus::Kind::Code && status.value == 0) return {};
    return std::unexpected(
        fmt::format("the new {} failed ({})", update::k_platform_names.console_exe, status.describe()));
}

}  // namespace brimvale::console
