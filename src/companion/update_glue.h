#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "update/context.h"
#include "update/manifest.h"
#include "update/markers.h"
#include "update/process.h"

namespace brimvale::companion {

struct AppContext;

/// How long a freshly installed program has to confirm its start.
inline constexpr std::chrono::seconds k_confirm_timeout{45};

/// The manifest of a release newer than this program; none when the newest is not newer or
/// nothing is published. Errors: the origin's or the download area's text.
[[nodiscard]] std::expected<std::optional<update::Manifest>, std::string> check_for_update(const AppContext& context);

/// What an install is handed, detection run now. `echo` (may be empty) also receives each
/// line of the update log: the console program shows them on standard error.
[[nodiscard]] std::expected<update::UpdateContext, std::string> update_context(const AppContext& context,
                                                                               update::LogSink echo);

/// The running executable. Errors: "cannot find the running exe: {}".
[[nodiscard]] std::expected<std::filesystem::path, std::string> running_exe();

/// The folder of the running executable. Errors: "cannot find the running exe: {}",
/// "the running exe has no folder".
[[nodiscard]] std::expected<std::filesystem::path, std::string> running_exe_dir();

/// The updater's check at every start of either program; an empty report when the running
/// executable cannot be found.
update::StartupReport update_startup_check(const std::filesystem::path& config_dir);

/// Starts an installed program and waits until it confirms `version` (45 s at most).
/// Errors: "cannot start {}: {}", or the confirmation's error (the process was ended then).
[[nodiscard]] std::expected<std::unique_ptr<update::ChildProcess>, std::string> start_new_version(
    const std::filesystem::path& exe, std::span<const std::string> args, const std::filesystem::path& updates_dir,
    std::string_view version, std::chrono::milliseconds timeout = k_confirm_timeout);

}  // namespace brimvale::companion
