#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "update/clock.h"

namespace brimvale::update {

/// Takes one message; a sink cannot fail.
using LogSink = std::function<void(std::string_view)>;

/// The append-only update log "app.log" in the settings folder, rotated once past 1 MiB.
/// Every write opens, appends one whole line and closes, so several processes may share it.
class UpdateLog {
public:
    /// `echo`, when set, also receives each message (the console program shows it on standard
    /// error). Nothing is opened or created here.
    explicit UpdateLog(const std::filesystem::path& folder, LogSink echo = {}, UnixClock clock = unix_now);

    /// Appends "<unix seconds> [update] <message>\n". Never fails: a logging problem must not
    /// disturb an update.
    void write(std::string_view message) const;

    /// A sink that writes into this log.
    [[nodiscard]] LogSink sink() const;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    LogSink m_echo;
    UnixClock m_clock;
};

inline constexpr std::uintmax_t k_log_rotate_bytes = 1'048'576;

/// Appends "<unix_secs> [<tag>] <message>\n" to "app.log" in `folder`, rotated once past 1 MiB,
/// as `UpdateLog::write` does for the tag "update". Never fails.
void append_app_log(const std::filesystem::path& folder, std::string_view tag, std::string_view message,
                    std::uint64_t unix_secs);

}  // namespace brimvale::update
