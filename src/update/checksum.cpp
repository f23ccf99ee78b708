/*
 * Hashes files and checks them against an expected size and digest. `verify_file` compares the
 * size first, and only a file of the right length goes on to `sha256_file`, which reads it through
 * to the end.
 */
#include "update/checksum.h"

#include "base/ascii.h"
#include "base/file.h"
#include "base/path_text.h"
#include "base/sha256.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace brimvale::update {

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
    auto file = base::File::open(path, base::File::Access::Read);
    if (!file) {
        return std::unexpected(file.error().message());
    }
    base::Sha256 digest;
    // One buffer is reused for the whole file, so memory use does not grow with its size.
    std::array<char, 65536> buffer{};
    while (true) {
        const auto got = file->read(buffer.data(), buffer.size());
        if (!got) {
            return std::unexpected(got.error().message());
        }
        // A read of zero bytes is the end of the file; an empty file lands here at once and gives
        // the digest of no data.
        if (*got == 0) {
            return digest.finish_hex();
        }
        digest.update(std::string_view(buffer.data(), *got));
    }
}

std::expected<void, std::string> verify_file(const std::filesystem::path& path, std::uint64_t expected_size,
                                             std::string_view expected_sha256) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(path), ec.message()));
    }
    if (size != expected_size) {
        return std::unexpected(fmt::format("size mismatch: expected {} bytes, got {}", expected_size, size));
    }
    const auto actual = sha256_file(path);
    if (!actual) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(path), actual.error()));
    }
    // The computed digest is lowercase, so only the expected one needs lowering before the exact
    // comparison.
    const std::string expected = base::ascii_lower(expected_sha256);
    if (*actual != expected) {
        return std::unexpected(fmt::format("SHA-256 mismatch: expected {}, got {}", expected, *actual));
    }
    return {};
}

}  // namespace brimvale::update
