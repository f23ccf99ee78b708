#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/env.h"

namespace brimvale::platform {

enum class RegistryHive : std::uint8_t {
    LocalMachine = 0,  // HKLM
    CurrentUser = 1,   // HKCU
};

/// Values of the Windows registry as a program reads and writes them. Key paths use '\' between
/// names; key and value names compare without regard to ASCII letter case.
class Registry {
public:
    virtual ~Registry() = default;
    /// The text of a string value, trailing NULs removed. No value when the key or the value is
    /// missing, cannot be read, or is not a string.
    [[nodiscard]] virtual std::optional<std::string> read_string(RegistryHive hive, std::string_view key,
                                                                 std::string_view value) const = 0;
    /// Sets a string value, creating the key when missing. The error is the system's message.
    [[nodiscard]] virtual std::expected<void, std::string> write_string(RegistryHive hive, std::string_view key,
                                                                        std::string_view value,
                                                                        std::string_view data) = 0;
    /// Deletes a value; a value that does not exist counts as deleted. The error is the system's
    /// message.
    [[nodiscard]] virtual std::expected<void, std::string> delete_value(RegistryHive hive, std::string_view key,
                                                                        std::string_view value) = 0;
};

/// A registry held in memory, for tests.
class MemoryRegistry final : public Registry {
public:
    [[nodiscard]] std::optional<std::string> read_string(RegistryHive hive, std::string_view key,
                                                         std::string_view value) const override;
    [[nodiscard]] std::expected<void, std::string> write_string(RegistryHive hive, std::string_view key,
                                                                std::string_view value,
                                                                std::string_view data) override;
    [[nodiscard]] std::expected<void, std::string> delete_value(RegistryHive hive, std::string_view key,
                                                                std::string_view value) override;

    /// Stores a value of a type other than string under the name.
    void set_non_string(RegistryHive hive, std::string_view key, std::string_view value);
    /// Makes every later write and delete fail with `message` (none: succeed again).
    void fail_writes(std::optional<std::string> message) { m_write_error = std::move(message); }

private:
    using Name = std::tuple<RegistryHive, std::string, std::string>;
    static Name name_of(RegistryHive hive, std::string_view key, std::string_view value);

    std::map<Name, std::optional<std::string>> m_values;  // no text: a value of another type
    std::optional<std::string> m_write_error;
};

/// Where the Linux registry keeps its values.
struct LinuxRegistryPaths {
    /// The Wine prefix whose "system.reg" (HKLM) and "user.reg" (HKCU) are read.
    std::optional<std::filesystem::path> wine_prefix;
    /// The XDG autostart folder that holds the values of HKCU's Run key.
    std::optional<std::filesystem::path> autostart_dir;
};

/// The registry of a Linux desktop. Reads come from the Wine prefix's text registry files (no
/// prefix: nothing is there). The per-user Run key (`k_run_key`) is the user's XDG autostart
/// folder: each value is one desktop entry whose Exec line is
/// the value's command, so the desktop starts the program at login. Writes reach only that key;
/// writing anywhere else fails.
[[nodiscard]] std::unique_ptr<Registry> make_linux_registry(LinuxRegistryPaths paths);

/// The Linux registry for the process environment (its Wine prefix and XDG folders).
[[nodiscard]] std::unique_ptr<Registry> open_system_registry(const Environment& env);

/// The Run key under HKCU that starts programs at sign-in.
inline constexpr std::string_view k_run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace brimvale::platform
