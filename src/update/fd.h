#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimvale::update {

/// Writes `text` straight over the file (no temporary name); the error is the system's message.
[[nodiscard]] std::expected<void, std::string> write_file_over(const std::filesystem::path& path, std::string_view text);

}  // namespace brimvale::update
