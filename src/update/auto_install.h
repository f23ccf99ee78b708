#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brimvale::update {

/// The desktop program's "install updates automatically" choice from "update.json" in the
/// settings folder; false whenever the file is missing, unreadable or invalid.
[[nodiscard]] bool load_auto_install(const std::filesystem::path& settings_dir);

/// Writes "update.json" (two-space pretty JSON, no line end after the closing brace) over the
/// old file. The error is the system's message alone.
[[nodiscard]] std::expected<void, std::string> save_auto_install(const std::filesystem::path& settings_dir,
                                                                 bool value);

}  // namespace brimvale::update
