#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::platform {

/// The file name of the desktop entry that stands for a named program entry: the name in
/// lower case, every run of characters other than ASCII letters and digits turned into one '-',
/// then ".desktop" ("Brimvale Companion" gives "brimvale-companion.desktop").
[[nodiscard]] std::string desktop_entry_file_name(std::string_view name);

/// The command of a desktop entry's Exec line in its "[Desktop Entry]" group, unescaped. No
/// value when the file is missing or unreadable, has no Exec line, or is marked Hidden (the
/// desktop treats a hidden entry as deleted).
[[nodiscard]] std::optional<std::string> read_desktop_entry_command(const std::filesystem::path& file);

/// Writes an application entry with the name and the command (escaped for the Exec line),
/// creating the folder when missing, replacing the file in one rename. The error is the
/// system's message.
[[nodiscard]] std::expected<void, std::string> write_desktop_entry(const std::filesystem::path& file,
                                                                   std::string_view name,
                                                                   std::string_view command);

/// Deletes the entry; a missing file counts as deleted. The error is the system's message.
[[nodiscard]] std::expected<void, std::string> remove_desktop_entry(const std::filesystem::path& file);

}  // namespace brimvale::platform
