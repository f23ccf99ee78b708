#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::json {
template <typename R>
struct RecordTable;
}

namespace brimvale::update {

/// One downloadable file of a release.
struct FileEntry {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    /// 64 lowercase hexadecimal digits once the manifest is normalised.
    std::string sha256;

    static const json::RecordTable<FileEntry>& json_record();
};

/// The service's "latest.json". A `Manifest` handed out here is normalised and valid.
struct Manifest {
    std::string version;
    std::string date;
    std::string notes;
    std::string virustotal_url;
    std::vector<FileEntry> files;

    static const json::RecordTable<Manifest>& json_record();
};

inline constexpr std::size_t k_manifest_max_bytes = 262'144;
inline constexpr std::uint64_t k_max_file_size = 209'715'200;

/// GETs origin + "/downloads/latest.json". No value when the server answers 404 (no release
/// published); an error text for transport failures, other error statuses and bad manifests.
[[nodiscard]] std::expected<std::optional<Manifest>, std::string> fetch_manifest(std::string_view origin);

/// Reads, normalises and checks a manifest body.
[[nodiscard]] std::expected<Manifest, std::string> parse_manifest(std::string_view body, std::string_view origin);

/// The first failed rule's message.
[[nodiscard]] std::expected<void, std::string> validate_manifest(const Manifest& manifest, std::string_view origin);
[[nodiscard]] std::expected<void, std::string> validate_file_entry(const FileEntry& file, std::string_view origin);

/// True when `url` is origin + "/downloads/" + a plain relative path: non-empty segments, no
/// "." or "..", none of space # % ? @ \ and no control characters.
[[nodiscard]] bool url_is_under_downloads(std::string_view url, std::string_view origin);

/// Drops every control character but the line feed and keeps the first 4000 characters.
[[nodiscard]] std::string clean_notes(std::string_view notes);

/// The first file whose name ends with this platform's package suffix.
[[nodiscard]] const FileEntry* platform_package(const Manifest& manifest);

}  // namespace brimvale::update
