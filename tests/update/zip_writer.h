#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::update::testing {

/// One entry of a hand-made ZIP archive; the headers may lie on purpose.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    /// Compression method written into the headers in place of the real one.
    std::optional<std::uint16_t> method;
    /// Uncompressed size written into both headers; the real size when unset.
    std::optional<std::uint64_t> declared_size;
    /// CRC-32 written into both headers in place of the real one.
    std::optional<std::uint32_t> crc;
    /// 3 for Unix, 0 for DOS.
    std::uint8_t made_by = 3;
    std::uint32_t external_attributes = 0100644U << 16;
};

/// A regular Unix file entry, stored.
ZipEntry file_entry(std::string name, std::string data);
/// A folder entry ("name/").
ZipEntry folder_entry(std::string name);

/// The bytes of a ZIP archive holding `entries` in order, with `comment` as the archive's comment.
std::string build_zip(const std::vector<ZipEntry>& entries, std::string_view comment = {});
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, std::string_view comment = {});

}  // namespace brimvale::update::testing
