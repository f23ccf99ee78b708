#include "companion/outbox.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/atomic_file.h"
#include "companion/snapshot_codec.h"
#include "snapshot/key.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

namespace {

bool is_label_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Through a temporary name and a rename, so that neither a link planted at the copy's name nor
// one at the temporary name is written through.
std::expected<void, std::string> write_whole(const fs::path& path, std::string_view content) {
    auto written = base::write_file_atomic(path, content);
    if (!written) return std::unexpected(std::move(written.error().message));
    return {};
}

// Deletes the oldest copies by name beyond the newest k_outbox_keep; every failure is
// ignored, since pruning is housekeeping and must never fail an upload.
void prune(const fs::path& folder) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        // A bare ".json" has no extension; "last" is the folder of last copies.
        if (p.extension() != ".json") continue;
        names.push_back(base::path_to_utf8(p.filename()));
    }
    if (names.size() <= k_outbox_keep) return;
    std::sort(names.begin(), names.end());
    const std::size_t excess = names.size() - k_outbox_keep;
    for (std::size_t i = 0; i < excess; ++i) fs::remove(folder / names[i], ec);
}

}  // namespace

fs::path outbox_dir(const fs::path& config_dir) { return config_dir / "outbox"; }

std::string clean_file_label(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        const auto c = static_cast<unsigned char>(label[i]);
        if (is_label_char(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('_');
        // One underscore per character: skip the continuation bytes of a UTF-8 sequence.
        while (i + 1 < label.size() && (static_cast<unsigned char>(label[i + 1]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

std::string outbox_copy_name(std::string_view kind, std::string_view label, std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return fmt::format("{}-{}-{}.json", ms < 0 ? 0 : ms, kind, clean_file_label(label));
}

std::expected<fs::path, std::string> write_outbox_copy(const fs::path& folder, std::string_view kind,
                                                       std::string_view label, std::string_view content,
                                                       std::chrono::system_clock::time_point now) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    const fs::path path = folder / outbox_copy_name(kind, label, now);
    if (auto written = write_whole(path, content); !written) return std::unexpected(written.error());
    prune(folder);
    return path;
}

fs::path last_copy_path(const fs::path& folder, std::string_view snapshot_key) {
    return folder / "last" / fmt::format("{}.json", clean_file_label(snapshot_key));
}

std::expected<void, std::string> write_last_copy(const fs::path& folder, std::string_view snapshot_key,
                                                 std::string_view content) {
    std::error_code ec;
    fs::create_directories(folder / "last", ec);
    if (ec) return std::unexpected(ec.message());
    return write_whole(last_copy_path(folder, snapshot_key), content);
}

std::optional<std::string> read_last_copy_text(const fs::path& folder, std::string_view snapshot_key) {
    auto text = base::read_file(last_copy_path(folder, snapshot_key));
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<snapshot::Snapshot> read_last_copy(const fs::path& folder, std::string_view snapshot_key) {
    auto text = read_last_copy_text(folder, snapshot_key);
    if (!text) return std::nullopt;
    auto snap = snapshot_from_json(*text);
    if (!snap) return std::nullopt;
    // Keys that differ only in non-ASCII letters share a file name.
    if (snapshot::snapshot_key(*snap) != snapshot_key) return std::nullopt;
    return std::move(*snap);
}

}  // namespace brimvale::companion
