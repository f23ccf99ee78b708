/*
 * Keeps three kinds of files in the outbox folder: timestamped JSON copies, of which the newest
 * `k_outbox_keep` stay, a tab-separated list of recent upload outcomes, and under "last" one copy
 * per snapshot key that is replaced each time. Writers create the folder they need and put the
 * content in place through `write_whole`, returning a message when that fails. Readers treat a
 * file that cannot be read as absent. Labels and keys become file names through
 * `clean_file_label`, which can map different keys to one name, so `read_last_copy` compares the
 * key again.
 */
#include "companion/outbox.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/path_text.h"
#include "base/atomic_file.h"
#include "companion/snapshot_codec.h"
#include "snapshot/key.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

namespace {

// Dots, slashes and blanks are not among them, so a cleaned label holds no path separator and
// cannot name another folder.
bool is_label_char(unsigned char c) { return base::is_ascii_alnum(static_cast<char>(c)) || c == '-'; }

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
    // A listing that broke off does no harm to newer copies: whatever has `k_outbox_keep` newer
    // names in a part of the folder has at least as many in the whole.
    if (names.size() <= k_outbox_keep) return;
    // Names begin with the Unix time in milliseconds, so as long as the number of digits is the
    // same, text order is time order and the oldest come first.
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
    // A time before 1970 is written as 0, as a leading minus would upset the order by name. An
    // example is "1700000000000-snapshot-Zo_-Area_52.json"; `kind` goes in as given, only the
    // label is cleaned.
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
    // Runs after the write, so the new copy is counted among those kept.
    prune(folder);
    return path;
}

namespace {

// Indexed by the value of `UploadResult`, so the order must match its enumerators; the words are
// also what the outcomes file holds, and a changed word makes older lines unreadable.
constexpr std::string_view k_result_names[] = {"stored", "unchanged", "failed"};

std::string_view result_name(UploadResult result) { return k_result_names[static_cast<std::size_t>(result)]; }

std::optional<UploadResult> result_of(std::string_view name) {
    for (std::size_t i = 0; i < std::size(k_result_names); ++i) {
        if (k_result_names[i] == name) return static_cast<UploadResult>(i);
    }
    return std::nullopt;
}

/// Tabs and line ends would split the line; they become blanks.
std::string one_field(std::string_view text) {
    std::string field(text);
    std::ranges::replace_if(field, [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return field;
}

}  // namespace

fs::path outcomes_path(const fs::path& folder) { return folder / "outcomes.tsv"; }

std::vector<UploadOutcomeRecord> parse_upload_outcomes(std::string_view text) {
    std::vector<UploadOutcomeRecord> outcomes;
    while (!text.empty()) {
        // Without a final line end the rest of the text is the last line; the second `min` then
        // keeps the prefix from running past the end.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        // A line needs two tabs. In "a.json\tfailed\tno route" they stand at 6 and 13, so the
        // result is the 6 bytes from 7, "failed", and the message is all that follows the second
        // tab.
        if (second == std::string_view::npos) continue;
        const auto result = result_of(line.substr(first + 1, second - first - 1));
        // A line with an unknown result word is skipped, and the others are still read.
        if (!result) continue;
        outcomes.push_back({std::string(line.substr(0, first)), *result, std::string(line.substr(second + 1))});
    }
    return outcomes;
}

std::vector<UploadOutcomeRecord> read_upload_outcomes(const fs::path& folder) {
    const auto text = base::read_file(outcomes_path(folder));
    if (!text) return {};
    return parse_upload_outcomes(*text);
}

std::expected<void, std::string> record_upload_outcome(const fs::path& folder, const UploadOutcomeRecord& outcome) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    std::vector<UploadOutcomeRecord> kept = read_upload_outcomes(folder);
    // Makes room for the new record: with a limit of 3 and 5 records read, the first 3 go, 2 stay,
    // and the new one makes 3 again.
    if (kept.size() >= k_outcomes_keep) kept.erase(kept.begin(), kept.end() - (k_outcomes_keep - 1));
    kept.push_back(outcome);
    std::string text;
    for (const UploadOutcomeRecord& line : kept) {
        // The file is written anew from the parsed records, so a line that could not be parsed
        // disappears here. `one_field` keeps each record on one line with exactly two tabs, as the
        // parser expects.
        text += fmt::format("{}\t{}\t{}\n", one_field(line.copy), result_name(line.result), one_field(line.message));
    }
    return write_whole(outcomes_path(folder), text);
}

fs::path last_copy_path(const fs::path& folder, std::string_view snapshot_key) {
    return folder / "last" / fmt::format("{}.json", clean_file_label(snapshot_key));
}

std::expected<void, std::string> write_last_copy(const fs::path& folder, std::string_view snapshot_key,
                                                 std::string_view content) {
    std::error_code ec;
    // Creates the outbox folder too when it is missing, so no other writer has to run first.
    fs::create_directories(folder / "last", ec);
    if (ec) return std::unexpected(ec.message());
    return write_whole(last_copy_path(folder, snapshot_key), content);
}

std::optional<std::string> read_last_copy_text(const fs::path& folder, std::string_view snapshot_key) {
    // Hands out the text as stored, neither parsed nor matched against the key; `read_last_copy`
    // does both.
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
