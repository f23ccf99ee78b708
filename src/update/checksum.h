#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimvale::update {

/// SHA-256 of a file's bytes as 64 lowercase hexadecimal digits, read 64 KiB at a time; the
/// error is the system's message.
[[nodiscard]] std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

/// Checks the file's size, then its digest (letter case ignored), against the manifest's.
[[nodiscard]] std::expected<void, std::string> verify_file(const std::filesystem::path& path,
                                                           std::uint64_t expected_size,
                                                           std::string_view expected_sha256);

}  // namespace brimvale::update
