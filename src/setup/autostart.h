#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace brimvale::setup {

/// The Run value under HKCU that starts the desktop program at sign-in (on Linux, an XDG
/// autostart entry).
inline constexpr std::string_view k_autostart_value = "Brimvale Companion";

/// The command the value holds: the executable in double quotes, then " --tray", and with a
/// settings folder " --config-dir " and that folder in double quotes.
[[nodiscard]] std::string autostart_command(const std::filesystem::path& executable,
                                            const std::optional<std::filesystem::path>& config_dir = std::nullopt);

/// The value's text; no value when it is missing, unreadable or not a string.
[[nodiscard]] std::optional<std::string> read_autostart_command(const platform::Registry& registry);
[[nodiscard]] std::optional<std::string> read_autostart_command();

/// With a path, writes the value to start that executable hidden (on the given settings
/// folder); without, deletes the value (a missing one counts as deleted). The error is the
/// system's message, or "cannot start {} at login: its path holds a double quote".
[[nodiscard]] std::expected<void, std::string> set_autostart(
    platform::Registry& registry, const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& config_dir = std::nullopt);
[[nodiscard]] std::expected<void, std::string> set_autostart(
    const std::optional<std::filesystem::path>& executable,
    const std::optional<std::filesystem::path>& config_dir = std::nullopt);

/// Whether the value exists.
[[nodiscard]] bool autostart_enabled(const platform::Registry& registry);
[[nodiscard]] bool autostart_enabled();

}  // namespace brimvale::setup
