#include "update/log.h"

#include <fmt/format.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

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
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_path, ec);
    if (!ec && size > k_log_rotate_bytes) {
        auto rotated = m_path;
        rotated += ".1";
        // A failed rotation leaves the large file in use; logging goes on.
        std::filesystem::rename(m_path, rotated, ec);
    }
    const std::string line = fmt::format("{} [update] {}\n", m_clock(), message);
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // One write per line, so that concurrent writers interleave whole lines; a short or
    // failed write is dropped on purpose.
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

LogSink UpdateLog::sink() const {
    return [log = *this](std::string_view message) { log.write(message); };
}

}  // namespace brimvale::update
