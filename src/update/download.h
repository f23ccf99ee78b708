#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimvale::update {

struct Manifest;
struct UpdateContext;

/// Downloads this platform's package into updates folder / version / name through a ".part"
/// file, verifies its size and SHA-256 and only then gives it its final name. A failed check
/// deletes the ".part" file and logs an "ABORT: ..." line. Gives the verified package's path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> download_package(const UpdateContext& context,
                                                                                 const Manifest& manifest);

/// Streams `url` (which must lie under the context origin's "/downloads/") into `target`,
/// reading at most `expected_size` + 1 bytes, and flushes it to disk. A larger body deletes the
/// file; a shorter one is left for the verification. Gives the number of bytes written.
[[nodiscard]] std::expected<std::uint64_t, std::string> download_file(const UpdateContext& context,
                                                                      std::string_view url,
                                                                      const std::filesystem::path& target,
                                                                      std::uint64_t expected_size);

}  // namespace brimvale::update
