#include "update/log.h"

#include "base/file.h"

#include <fmt/format.h>

#include <chrono>

namespace brimvale::update {

std::uint64_t unix_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

UpdateLog::UpdateLog(const std::filesystem::path& folder, LogSink echo, UnixClock clock)
    : m_path(folder / "app.log"), m_echo(std::move(echo)), m_clock(std::move(clock)) {}

void UpdateLog::write(std::string_view message) const {
    if (m_echo) {
        m_echo(message);
    }
    append_app_log(m_path.parent_path(), "update", message, m_clock());
}

void append_app_log(const std::filesystem::path& folder, std::string_view tag, std::string_view message,
                    std::uint64_t unix_secs) {
    const std::filesystem::path path = folder / "app.log";
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > k_log_rotate_bytes) {
        auto rotated = path;
        rotated += ".1";
        // A failed rotation leaves the large file in use; logging goes on.
        std::filesystem::rename(path, rotated, ec);
    }
    const std::string line = fmt::format("{} [{}] {}\n", unix_secs, tag, message);
    auto file = base::File::open(path, base::File::Access::Append, base::FileAccess::OwnerOnly);
    if (!file) {
        return;
    }
    // Each write goes to the end, so that concurrent writers interleave whole lines; a failed
    // write is dropped on purpose.
    static_cast<void>(file->write_all(line));
}

LogSink UpdateLog::sink() const {
    return [log = *this](std::string_view message) { log.write(message); };
}

}  // namespace brimvale::update
