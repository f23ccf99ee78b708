/*
 * Turns the saved copies in the outbox into rows for display, newest first, and words the failure
 * of the last upload. A copy's file name gives its time and kind, and its JSON gives the title and
 * detail. `RecentUploads::list` shows only copies whose newest outcome is not a failure, so it
 * refreshes the outcomes before it looks at the folder. It caches at three levels: outcomes by
 * their file's size and time, the whole list by the folder's time, and single rows by file name.
 */
#include "desktop/uploads.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/atomic_file.h"
#include "base/number.h"
#include "base/utf8.h"
#include "client/error.h"
#include "json/parse.h"

namespace brimvale::desktop {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_copy_suffix = ".json";

// The strict size comparison rejects a file called just ".json", which has no stem.
bool is_copy_name(std::string_view name) { return name.size() > k_copy_suffix.size() && name.ends_with(k_copy_suffix); }

/// The copy names of the folder, newest first (their millisecond prefixes sort so).
std::vector<std::string> copy_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error ends the walk with the names found so far; a folder that cannot be opened gives an
    // empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = base::decode_utf8_lossy(base::path_to_utf8(it->path().filename()));
        if (is_copy_name(name)) names.push_back(std::move(name));
    }
    // The names are compared as text, so this is time order only while the prefixes have the same
    // number of digits.
    std::ranges::sort(names, std::greater<>());
    return names;
}

// Joins the string targets, so "A" and "B" give "A, B", and skips other values. When nothing
// remains, the copy's "encounter" text is used, which may itself be empty.
std::string joined_targets(const json::Value& copy) {
    std::string joined;
    if (const json::Value* targets = copy.find("targets"); targets && targets->is_array()) {
        for (const json::Value& target : targets->as_array()) {
            if (!target.is_string()) continue;
            if (!joined.empty()) joined += ", ";
            joined += target.as_string();
        }
    }
    return joined.empty() ? json_string_field(copy, "encounter") : joined;
}

UploadEntry state_row(const json::Value& copy, std::int64_t time_ms) {
    static const json::Value k_none;
    const json::Value* found = copy.find("character");
    // A copy without a character is read through an empty value, so the lookups need no separate
    // case: the name becomes "?", the realm empty and the level 0.
    const json::Value& character = found ? *found : k_none;
    const json::Value* name = character.find("name");
    const json::Value* level = character.find("level");
    std::string detail = fmt::format("character state · level {}", level ? level->as_int64().value_or(0) : 0);
    if (const json::Value* zone = copy.find("zone")) {
        if (const json::Value* zone_name = zone->find("zone"); zone_name && zone_name->is_string()) {
            detail += fmt::format(" · {}", zone_name->as_string());
        }
    }
    return UploadEntry{
        .title = fmt::format("{}-{}", name && name->is_string() ? name->as_string() : std::string_view("?"),
                             json_string_field(character, "realm")),
        .detail = std::move(detail),
        .kind = "state",
        .time_ms = time_ms,
    };
}

UploadEntry pull_row(const json::Value& copy, std::int64_t time_ms) {
    double duration = 0;
    if (const json::Value* value = copy.find("durationSec")) duration = value->as_number().value_or(0);
    std::string pull_kind = json_string_field(copy, "pullKind");
    std::ranges::replace(pull_kind, '_', ' ');
    return UploadEntry{
        .title = fmt::format("Pull vs {}", joined_targets(copy)),
        .detail = fmt::format("{} · {} · {}", pull_kind, format_pull_duration(duration), json_string_field(copy, "result")),
        .kind = "pull",
        .time_ms = time_ms,
    };
}

}  // namespace

// Checks the name before any file is read. In "1700000000000-encounter-7.json" the part before the
// first dash is the time and the part up to the next dash the kind; "encounter" becomes a pull
// row. Any other shape or kind, an unreadable file or invalid JSON gives no row.
std::optional<UploadEntry> read_upload_entry(const fs::path& folder, std::string_view name) {
    if (!name.ends_with(k_copy_suffix)) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - k_copy_suffix.size());
    const std::size_t dash = stem.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto time_ms = base::parse_int64(stem.substr(0, dash));
    if (!time_ms) return std::nullopt;
    const std::string_view rest = stem.substr(dash + 1);
    const std::string_view kind = rest.substr(0, rest.find('-'));
    if (kind != "state" && kind != "encounter") return std::nullopt;

    const auto bytes = base::read_file(folder / base::path_from_utf8(name));
    if (!bytes) return std::nullopt;
    const auto copy = json::parse(base::decode_utf8_lossy(*bytes));
    if (!copy) return std::nullopt;
    return kind == "state" ? state_row(*copy, *time_ms) : pull_row(*copy, *time_ms);
}

std::vector<UploadEntry> recent_uploads(const fs::path& folder, std::size_t max) {
    RecentUploads rows;
    // One listing: the time only decides what a next one could skip.
    return rows.list(folder, max, {});
}

std::optional<std::string> upload_problem(const std::vector<companion::UploadOutcomeRecord>& outcomes) {
    // Outcomes run from oldest to newest, so a later success clears an earlier failure.
    if (outcomes.empty() || outcomes.back().result != companion::UploadResult::Failed) return std::nullopt;
    return fmt::format("upload failed: {}", outcomes.back().message);
}

bool upload_unanswered(const std::vector<companion::UploadOutcomeRecord>& outcomes) {
    if (outcomes.empty() || outcomes.back().result != companion::UploadResult::Failed) return false;
    // Recognised by the message's wording alone, so failure messages must keep the network error
    // words right after a colon and a space.
    return outcomes.back().message.find(fmt::format(": {}", client::k_network_error_words)) != std::string::npos;
}

bool RecentUploads::read_outcomes(const fs::path& folder) {
    const fs::path path = companion::outcomes_path(folder);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto time = ec ? fs::file_time_type{} : fs::last_write_time(path, ec);
    // Size and time are taken before the file is read, so a write in between differs from what was
    // remembered and is picked up by the next call. Without a readable file nothing is remembered,
    // and each call reports a change.
    const auto seen = ec ? std::nullopt : std::optional(std::pair(size, time));
    if (seen && seen == m_outcomes_seen) return false;
    m_outcomes_seen = seen;
    const auto outcomes = companion::read_upload_outcomes(folder);
    m_accepted.clear();
    for (const auto& outcome : outcomes) {
        // The newest outcome of a copy counts: a pull that failed first may be stored on a retry.
        if (outcome.result == companion::UploadResult::Failed) {
            m_accepted.erase(outcome.copy);
        } else {
            m_accepted.insert(outcome.copy);
        }
    }
    m_problem = upload_problem(outcomes);
    m_problem_unanswered = upload_unanswered(outcomes);
    return true;
}

// Cached rows and times are not keyed by the folder's path, so one instance should serve one
// folder.
std::vector<UploadEntry> RecentUploads::list(const fs::path& folder, std::size_t max,
                                             std::chrono::system_clock::time_point now) {
    const bool outcomes_changed = read_outcomes(folder);
    std::error_code ec;
    const auto folder_time = fs::last_write_time(folder, ec);
    // Under Wine a listing reads every entry's attributes: 50 copies cost more than all else
    // of a pass.
    if (!outcomes_changed && !ec && folder_time == m_folder_seen && max == m_listed_max) return m_listed;
    // A folder changed within the last two seconds is not remembered, because another change could
    // still land on the same coarse timestamp and be missed. Changed at second 10, it is listed
    // again by a call at 11, while a call at 13 lets later ones reuse the list.
    const bool settled = !ec && std::chrono::file_clock::to_sys(folder_time) < now - std::chrono::seconds(2);
    m_folder_seen = settled ? std::optional(folder_time) : std::nullopt;
    m_listed_max = max;
    std::map<std::string, std::optional<UploadEntry>, std::less<>> kept;
    std::vector<UploadEntry> rows;
    for (std::string& name : copy_names(folder)) {
        // Only finished rows count towards the limit, so copies that are not accepted or not
        // readable do not use up places.
        if (rows.size() >= max) break;
        // A copy is written before its upload: until the service has it, it is no row.
        if (!m_accepted.contains(name)) continue;
        auto known = m_rows.find(name);
        // An empty result is kept as well, so a copy that could not be read is not tried again
        // while its name stays in the map. Moving out of `m_rows` is fine because the whole map is
        // replaced below.
        std::optional<UploadEntry> row = known != m_rows.end() ? std::move(known->second) : read_upload_entry(folder, name);
        if (row) rows.push_back(*row);
        kept.emplace(std::move(name), std::move(row));
    }
    // Copies pruned from the outbox, or past the newest rows, are forgotten.
    m_rows = std::move(kept);
    m_listed = rows;
    return rows;
}

std::string format_pull_duration(double seconds) {
    std::uint64_t whole = 0;
    // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and shows as
    // "1:00", not "0:60".
    const double rounded = base::round_half_away(seconds);
    if (std::isnan(rounded) || rounded <= 0) {
        // Converting NaN, a negative or a too large double to an unsigned integer is undefined, so
        // those are handled before the cast. The upper bound is 2^64 itself, as the largest 64-bit
        // value has no exact double.
        whole = 0;
    } else if (rounded >= 18446744073709551616.0) {
        whole = std::numeric_limits<std::uint64_t>::max();
    } else {
        whole = static_cast<std::uint64_t>(rounded);
    }
    // Minutes are not carried into hours: 3725 seconds give "62:05".
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string relative_time(std::int64_t then_ms, std::int64_t now_ms) {
    // A time in the future, as after a clock change, also reads as "just now"; past this line the
    // difference is positive.
    if (now_ms <= then_ms) return "just now";
    // Unsigned, so that a copy stamped far in the past cannot overflow the difference.
    const std::uint64_t d = static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(then_ms);
    if (d < 60'000) return "just now";
    // Each division rounds down, so 119,999 ms is still "1 min ago".
    if (d < 3'600'000) return fmt::format("{} min ago", d / 60'000);
    if (d < 86'400'000) return fmt::format("{} h ago", d / 3'600'000);
    return fmt::format("{} d ago", d / 86'400'000);
}

std::string json_string_field(const json::Value& value, std::string_view key) {
    const json::Value* field = value.find(key);
    // A missing field and one that is not a string both give an empty text, so callers cannot tell
    // them apart.
    return field && field->is_string() ? std::string(field->as_string()) : std::string();
}

}  // namespace brimvale::desktop
