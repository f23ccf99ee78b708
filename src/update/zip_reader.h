#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::update {

/// What the central directory says of one entry.
struct ZipEntryInfo {
    /// The name as its bytes were stored.
    std::string raw_name;
    /// The declared uncompressed size.
    std::uint64_t size = 0;
    /// The Unix mode its maker recorded (for DOS and Windows NTFS makers derived from the DOS
    /// attributes, read-only clearing the write bits); none for other makers and for attributes 0.
    std::optional<std::uint32_t> unix_mode;
};

/// The decompressed bytes of one entry, checked against its CRC-32 when the data ends.
class ZipEntryStream {
public:
    virtual ~ZipEntryStream() = default;
    /// Up to `size` bytes; 0 at the end of the entry's data. The error is the reader's text
    /// (a CRC-32 mismatch or broken data).
    [[nodiscard]] virtual std::expected<std::size_t, std::string> read(char* data, std::size_t size) = 0;
};

/// An open ZIP archive.
class ZipReader {
public:
    virtual ~ZipReader() = default;
    [[nodiscard]] virtual const std::vector<ZipEntryInfo>& entries() const = 0;
    /// Opens entry `index` for reading; the error is the reader's text, for example for a
    /// compression method other than stored and deflated, or encryption.
    [[nodiscard]] virtual std::expected<std::unique_ptr<ZipEntryStream>, std::string> open(std::size_t index) = 0;
};

/// Opens an archive. Errors: "{path}: {system message}" when the file cannot be opened,
/// "bad zip: {reader's text}" when it is not a readable archive.
using ZipOpener = std::expected<std::unique_ptr<ZipReader>, std::string> (*)(const std::filesystem::path& archive);

/// Our reader of the central directory, over zlib's raw inflate. Stored and deflated entries,
/// no encryption, no ZIP64.
[[nodiscard]] std::expected<std::unique_ptr<ZipReader>, std::string> open_zip_inflate(
    const std::filesystem::path& archive);

#ifndef _WIN32
/// libzip's reader.
[[nodiscard]] std::expected<std::unique_ptr<ZipReader>, std::string> open_zip_libzip(
    const std::filesystem::path& archive);
#endif

/// The reader of this build: libzip on Linux, our own on Windows.
[[nodiscard]] std::expected<std::unique_ptr<ZipReader>, std::string> open_zip(const std::filesystem::path& archive);

}  // namespace brimvale::update
