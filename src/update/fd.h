#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace brimvale::update {

/// The message of the current errno.
[[nodiscard]] std::string errno_text();

/// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    /// Gives up ownership without closing.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

/// Writes `text` straight over the file (no temporary name); the error is the system's message.
[[nodiscard]] std::expected<void, std::string> write_file_over(const std::filesystem::path& path, std::string_view text);

/// Writes all of `data`, resuming after short writes; false with errno set on failure.
[[nodiscard]] bool write_all(int fd, const char* data, std::size_t size);

}  // namespace brimvale::update
