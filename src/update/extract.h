#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/zip_reader.h"

namespace brimvale::update {

struct Manifest;
struct UpdateContext;

inline constexpr std::uint64_t k_zip_max_entries = 2000;
inline constexpr std::uint64_t k_zip_max_total_bytes = 524'288'000;

/// The entry name as a relative path that stays inside the destination on every host: "/"
/// and "\" both separate, "." and empty parts drop out, ".." may not climb above the top, and
/// roots, drive prefixes and colons are refused. No value for an unsafe name.
[[nodiscard]] std::optional<std::filesystem::path> enclosed_path(std::string_view raw_name);

/// Unpacks the archive into `destination`, which is wiped and recreated first. Refuses more
/// than 2000 entries, more than 500 MiB declared in all, unsafe names, symbolic links and
/// entries whose data is longer or shorter than declared. Gives the files written, in order.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> extract_zip(
    const std::filesystem::path& archive, const std::filesystem::path& destination);

/// As above, with the given ZIP reader.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> extract_zip(
    const std::filesystem::path& archive, const std::filesystem::path& destination, ZipOpener open_archive);

/// Unpacks the package into updates folder / version / "extracted" and checks that both
/// programs are regular files at its top. Gives that folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> extract_package(const UpdateContext& context,
                                                                                const Manifest& manifest,
                                                                                const std::filesystem::path& archive);

/// True when `path` is a regular file itself (not a folder, not a link).
[[nodiscard]] bool is_plain_file(const std::filesystem::path& path);

}  // namespace brimvale::update
