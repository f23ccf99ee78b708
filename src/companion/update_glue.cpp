/*
 * Connects the companion's settings and the running executable to the updater. An update starts
 * with the manifest from the server origin, goes on with the context an install needs, and ends
 * with starting the new program and waiting for its confirmation. The install context and the
 * startup check take the program folder from running_exe_dir and the updates folder from
 * update::updates_dir, so both look in the same places for one settings folder.
 */
#include "companion/update_glue.h"

#include <system_error>

#include <fmt/format.h>

#include "base/path_text.h"
#include "client/api_client.h"
#include "companion/context.h"
#include "companion/game_paths.h"
#include "update/log.h"
#include "update/version.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

std::expected<std::optional<update::Manifest>, std::string> check_for_update(const AppContext& context) {
    auto origin = server_origin(context);
    if (!origin) return std::unexpected(origin.error());
    auto manifest = update::fetch_manifest(*origin);
    if (!manifest) return std::unexpected(manifest.error());
    // The emptiness test has to come first, since the version is read through the optional.
    // Nothing published and a version that is not newer end alike: a success holding no manifest,
    // which callers must tell apart from an error.
    if (!*manifest || !update::is_newer((*manifest)->version, client::k_app_version)) {
        return std::optional<update::Manifest>();
    }
    return std::move(*manifest);
}

std::expected<update::UpdateContext, std::string> update_context(const AppContext& context, update::LogSink echo) {
    auto targets = collect_addon_targets(installed_flavors(context));
    auto origin = server_origin(context);
    if (!origin) return std::unexpected(origin.error());
    auto install_dir = running_exe_dir();
    if (!install_dir) return std::unexpected(install_dir.error());
    return update::UpdateContext{
        .origin = std::move(*origin),
        .updates_dir = update::updates_dir(context.config_dir),
        .install_dir = std::move(*install_dir),
        .addon_targets = std::move(targets),
        .running_version = std::string(client::k_app_version),
        .log = update::UpdateLog(context.config_dir, std::move(echo)),
    };
}

std::expected<fs::path, std::string> running_exe() {
    auto found = update::current_executable();
    if (!found) return std::unexpected(fmt::format("cannot find the running exe: {}", found.error()));
    return std::move(*found);
}

std::expected<fs::path, std::string> running_exe_dir() {
    auto found = running_exe();
    if (!found) return std::unexpected(found.error());
    const fs::path& exe = *found;
    // A bare file name has no parent at all, while a root such as "/" is its own parent; neither
    // gives a folder to install into.
    if (!exe.has_parent_path() || exe.parent_path() == exe) {
        return std::unexpected(std::string("the running exe has no folder"));
    }
    return exe.parent_path();
}

update::StartupReport update_startup_check(const fs::path& config_dir) {
    auto install_dir = running_exe_dir();
    if (!install_dir) return {};
    const update::UpdateLog log(config_dir);
    return update::startup_check(update::updates_dir(config_dir), *install_dir, client::k_app_version, log);
}

std::expected<std::unique_ptr<update::ChildProcess>, std::string> start_new_version(
    const fs::path& exe, std::span<const std::string> args, const fs::path& updates_dir, std::string_view version,
    std::chrono::milliseconds timeout) {
    auto child = update::start_process(exe, args);
    if (!child) return std::unexpected(fmt::format("cannot start {}: {}", base::path_to_utf8(exe), child.error()));
    // The caller receives the process only once it has confirmed; a timeout or other failure here
    // returns the error without a handle.
    if (auto confirmed = update::wait_for_confirmation(updates_dir, version, **child, timeout); !confirmed) {
        return std::unexpected(confirmed.error());
    }
    return std::move(*child);
}

}  // namespace brimvale::companion
