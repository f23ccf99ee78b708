/*
 * Fetches the platform's package and lets it take its final name only once its contents match the
 * manifest. `download_package` picks the entry and the paths, and `download_file` streams the body
 * through a `BodyWriter`, whose callbacks open the file, count bytes and can stop the transfer.
 * The writer keeps its own error and the HTTP status, which `download_file` examines after the
 * transfer before it flushes. Size and digest are then checked on the ".part" file, and a rename
 * publishes it.
 */
#include "update/download.h"

#include "update/checksum.h"
#include "update/context.h"
#include "update/manifest.h"
#include "update/net.h"
#include "update/platform_names.h"

#include <fmt/format.h>

#include <optional>

#include "base/file.h"
#include "base/path_text.h"

namespace brimvale::update {
namespace {

/// Receives the body into the target file; the file is created only once the status is known
/// to be a success, so an error status leaves nothing behind.
class BodyWriter {
public:
    BodyWriter(const std::filesystem::path& target, std::uint64_t expected_size)
        : m_target(target), m_limit(expected_size) {}

    BodyControl on_status(long status) {
        m_status = status;
        // Stopping here leaves `m_error` empty on purpose: `download_file` builds the "HTTP ..."
        // message from the stored status.
        if (status >= 400) {
            return BodyControl::Stop;
        }
        auto file = base::File::open(m_target, base::File::Access::Write);
        if (!file) {
            m_error = fmt::format("{}: {}", base::path_to_utf8(m_target), file.error().message());
            return BodyControl::Stop;
        }
        m_file = std::move(*file);
        return BodyControl::Continue;
    }

    BodyControl on_chunk(std::string_view chunk) {
        // Never take in more than one byte past the expected size.
        const std::uint64_t room = m_limit + 1 - m_total;
        if (chunk.size() > room) {
            chunk = chunk.substr(0, room);
        }
        m_total += chunk.size();
        if (m_total > m_limit) {
            // Let go of the file before removing it, since Windows normally refuses to delete a
            // file that is still open.
            m_file.reset();
            std::error_code ignored;
            std::filesystem::remove(m_target, ignored);
            m_error = fmt::format("download is larger than the manifest says ({} bytes)", m_limit);
            return BodyControl::Stop;
        }
        if (auto written = m_file->write_all(chunk); !written) {
            m_error = fmt::format("{}: {}", base::path_to_utf8(m_target), written.error().message());
            return BodyControl::Stop;
        }
        return BodyControl::Continue;
    }

    /// Flushes the written file to the disk.
    std::expected<std::uint64_t, std::string> finish() {
        // Needs the file that `on_status` opened, so the caller must rule out errors and failing
        // statuses first.
        if (auto flushed = m_file->flush_to_disk(); !flushed) {
            return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(m_target), flushed.error().message()));
        }
        m_file.reset();
        return m_total;
    }

    [[nodiscard]] long status() const { return m_status; }
    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }

private:
    std::filesystem::path m_target;
    std::uint64_t m_limit;
    std::uint64_t m_total = 0;
    long m_status = 0;
    std::optional<base::File> m_file;
    // Set for local file errors and oversized bodies, not for an HTTP error status.
    std::optional<std::string> m_error;
};

}  // namespace

std::expected<std::uint64_t, std::string> download_file(const UpdateContext& context, std::string_view url,
                                                        const std::filesystem::path& target,
                                                        std::uint64_t expected_size) {
    // Checked before any request goes out, so a manifest cannot point the download at another
    // place.
    if (!url_is_under_downloads(url, context.origin)) {
        return std::unexpected(fmt::format("refusing to download {}: not under {}/downloads/", url, context.origin));
    }
    const HttpGet request{std::string(url), std::chrono::seconds(10), std::chrono::seconds(600), {}};
    BodyWriter writer(target, expected_size);
    const auto result = http_get(
        request, [&](long status) { return writer.on_status(status); },
        [&](std::string_view chunk) { return writer.on_chunk(chunk); });
    // The writer's error comes first because it names the real cause; a transfer that a callback
    // stopped may also show up as a failed `result`.
    if (writer.error()) {
        return std::unexpected(*writer.error());
    }
    if (!result) {
        return std::unexpected(fmt::format("download: {}", result.error()));
    }
    if (writer.status() >= 400) {
        return std::unexpected(fmt::format("download: HTTP {}", writer.status()));
    }
    return writer.finish();
}

std::expected<std::filesystem::path, std::string> download_package(const UpdateContext& context,
                                                                   const Manifest& manifest) {
    const FileEntry* package = platform_package(manifest);
    if (package == nullptr) {
        return std::unexpected(fmt::format("the manifest has no {} package", k_platform_names.system));
    }
    const auto folder = context.updates_dir / manifest.version;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(folder), ec.message()));
    }
    const auto final_path = folder / package->name;
    auto part_path = final_path;
    // `+=` appends to the file name itself, so "a.zip" becomes "a.zip.part" in the same folder;
    // `/=` would add a path level instead.
    part_path += ".part";
    context.log.write(fmt::format("downloading {} ({} bytes) to {}", package->url, package->size, base::path_to_utf8(part_path)));
    if (auto written = download_file(context, package->url, part_path, package->size); !written) {
        return std::unexpected(written.error());
    }
    if (auto verified = verify_file(part_path, package->size, package->sha256); !verified) {
        // `ec` only keeps the removal from throwing. The caller gets the verification error
        // whether or not the file could be deleted.
        std::filesystem::remove(part_path, ec);
        context.log.write(
            fmt::format("ABORT: {}; the download was deleted and nothing was changed", verified.error()));
        return std::unexpected(verified.error());
    }
    context.log.write(fmt::format("verified size {} and SHA-256 {}", package->size, package->sha256));
    // Both names share one folder, so this is a plain rename and not a copy. If it fails, the
    // verified data stays under the ".part" name.
    std::filesystem::rename(part_path, final_path, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(final_path), ec.message()));
    }
    return final_path;
}

}  // namespace brimvale::update
