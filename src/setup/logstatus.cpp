/*
 * Finds the newest combat log of a flavour folder and learns from its header line whether advanced
 * logging is on. log_status takes the file from newest_log, reads its tail and, if need be, its
 * start, and passes the bytes through header_in to parse_log_header. Failed reads and missing
 * headers both end as no header.
 */
#include "setup/logstatus.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "base/path_text.h"
#include "base/file.h"
#include "base/folder_listing.h"
#include "base/lines.h"
#include "base/number.h"
#include "base/utf8.h"

namespace brimvale::setup {
namespace {

constexpr std::uint64_t k_tail_bytes = 524288;
constexpr std::size_t k_head_bytes = 4096;

// Letter case counts: "WoWCombatLog.txt" passes, "wowcombatlog.txt" does not.
bool names_combat_log(std::string_view name) {
    return name.size() > 11 && name.starts_with("WoWCombatLog") && name.ends_with(".txt");
}

// Up to `count` bytes from `offset`, reading on until the end of the file or `count`.
std::optional<std::string> read_range(const std::filesystem::path& path, std::uint64_t offset, std::size_t count) {
    auto file = base::File::open(path, base::File::Access::Read);
    if (!file) return std::nullopt;
    std::string data(count, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so it repeats from where the last one
    // stopped; zero bytes means the end of the file.
    while (got < count) {
        const auto n = file->read_at(data.data() + got, count - got, offset + got);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        got += *n;
    }
    // Cuts off the zero filling that no read replaced.
    data.resize(got);
    return data;
}

// A single read from the start: what it returns, at most `count` bytes.
std::optional<std::string> read_once(const std::filesystem::path& path, std::size_t count) {
    auto file = base::File::open(path, base::File::Access::Read);
    if (!file) return std::nullopt;
    std::string data(count, '\0');
    const auto n = file->read(data.data(), count);
    if (!n) return std::nullopt;
    data.resize(*n);
    return data;
}

std::optional<LogHeader> header_in(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    return parse_log_header(base::decode_utf8_lossy(*bytes));
}

// The fields are views into `text`, which must outlive them. There is always at least one field,
// and empty ones are kept: "a,,b" gives three.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

// The field after the first field that is exactly `name`.
std::optional<std::string_view> field_after(const std::vector<std::string_view>& fields, std::string_view name) {
    // The name is compared untrimmed, and only the value is trimmed. A name in the last place has
    // no value after it.
    auto it = std::ranges::find(fields, name);
    if (it == fields.end() || it + 1 == fields.end()) return std::nullopt;
    return base::trim_white_space(*(it + 1));
}

}  // namespace

std::optional<NewestLog> newest_log(const std::filesystem::path& flavor_folder) {
    std::optional<NewestLog> newest;
    for (const auto& entry : base::list_folder(flavor_folder / "Logs")) {
        if (!names_combat_log(base::decode_utf8_lossy(base::path_to_utf8(entry.path().filename())))) continue;
        std::error_code entry_ec;
        const auto modified = entry.last_write_time(entry_ec);
        // An entry whose time or size cannot be read is passed over, and the search goes on with
        // the others.
        if (entry_ec) continue;
        const auto size = entry.file_size(entry_ec);
        if (entry_ec) continue;
        if (!newest || modified >= newest->modified) {
            newest = NewestLog{entry.path(), modified, size};
        }
    }
    return newest;
}

LogStatus log_status(const std::filesystem::path& flavor_folder) {
    LogStatus status;
    auto log = newest_log(flavor_folder);
    if (!log) return status;
    status.log_path = log->path;
    status.size = log->size;
    status.modified = log->modified;
    // The sizes are unsigned, so a short log must not reach the subtraction. A log of 600000 bytes
    // is read from 75712, one of 1000 bytes from 0.
    const std::uint64_t tail_start = log->size > k_tail_bytes ? log->size - k_tail_bytes : 0;
    status.header = header_in(read_range(log->path, tail_start, k_tail_bytes));
    // For a log no longer than the tail, the first read already began at 0, so a second could find
    // nothing new.
    if (!status.header && log->size > k_tail_bytes) {
        status.header = header_in(read_once(log->path, k_head_bytes));
    }
    // Without a header the default, Undetermined, stays in place.
    if (status.header) {
        status.advanced = status.header->advanced ? AdvancedLogging::On : AdvancedLogging::Off;
    }
    return status;
}

std::optional<LogHeader> parse_log_header(std::string_view text) {
    constexpr std::string_view k_marker = "COMBAT_LOG_VERSION,";
    while (!text.empty()) {
        const std::string_view line = base::take_line(text);
        const std::size_t at = line.find(k_marker);
        if (at == std::string_view::npos) continue;

        // Dropping what precedes the marker makes the version field 1. The marker ends in a comma,
        // so that field always exists, even if empty.
        // "COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1" gives version 22 and advanced logging on.
        const auto fields = split_fields(line.substr(at));
        auto version = base::parse_int64(base::trim_white_space(fields[1]));
        // A bad version ends the search; later header lines are not tried.
        if (!version) return std::nullopt;
        LogHeader header;
        header.version = *version;
        // A missing field compares unequal to "1" and so reads as off.
        header.advanced = field_after(fields, "ADVANCED_LOG_ENABLED") == "1";
        header.build = std::string(field_after(fields, "BUILD_VERSION").value_or(""));
        return header;
    }
    return std::nullopt;
}

}  // namespace brimvale::setup
