#include "update/checksum.h"

#include "update/ascii.h"
#include "update/fd.h"

#include "base/sha256.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brimvale::update {

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(errno_text());
    }
    base::Sha256 digest;
    std::array<char, 65536> buffer{};
    while (true) {
        const auto got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno_text());
        }
        if (got == 0) {
            return digest.finish_hex();
        }
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

std::expected<void, std::string> verify_file(const std::filesystem::path& path, std::uint64_t expected_size,
                                             std::string_view expected_sha256) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
    }
    if (size != expected_size) {
        return std::unexpected(fmt::format("size mismatch: expected {} bytes, got {}", expected_size, size));
    }
    const auto actual = sha256_file(path);
    if (!actual) {
        return std::unexpected(fmt::format("{}: {}", path.string(), actual.error()));
    }
    const std::string expected = ascii_lower(expected_sha256);
    if (*actual != expected) {
        return std::unexpected(fmt::format("SHA-256 mismatch: expected {}, got {}", expected, *actual));
    }
    return {};
}

}  // namespace brimvale::update
