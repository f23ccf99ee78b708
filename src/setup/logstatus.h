#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::setup {

/// The facts of a combat log's header line.
struct LogHeader {
    std::int64_t version = 0;
    bool advanced = false;
    std::string build;
    friend bool operator==(const LogHeader&, const LogHeader&) = default;
};

enum class AdvancedLogging : std::uint8_t {
    Off = 0,
    On = 1,
    Undetermined = 2,  // no header was found
};

/// The newest combat log of a flavour folder and whether advanced logging is on.
struct LogStatus {
    std::optional<std::filesystem::path> log_path;
    std::uint64_t size = 0;
    std::optional<std::filesystem::file_time_type> modified;
    std::optional<LogHeader> header;
    AdvancedLogging advanced = AdvancedLogging::Undetermined;
};

struct NewestLog {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
    std::uint64_t size = 0;
};

/// The "WoWCombatLog*.txt" file in the flavour's "Logs" folder with the latest write time (of
/// equal times, the one listed later). No value when there is none or the folder cannot be read.
[[nodiscard]] std::optional<NewestLog> newest_log(const std::filesystem::path& flavor_folder);

/// The status of the newest combat log, its header read from the last 524288 bytes or else from
/// the first 4096. Never fails: a log that cannot be read has no header, so advanced logging is
/// undetermined rather than off.
[[nodiscard]] LogStatus log_status(const std::filesystem::path& flavor_folder);

/// The header in the first line holding "COMBAT_LOG_VERSION,"; no value when there is none or
/// its version is not a whole number.
[[nodiscard]] std::optional<LogHeader> parse_log_header(std::string_view text);

}  // namespace brimvale::setup
