#include "base/atomic_file.h"

#include <algorithm>
#include <string>

#include "base/file.h"
#include "base/memory.h"

namespace brimvale::base {
namespace {

// Reads what `file` holds into `data`, at most `limit` bytes plus one to notice a longer file.
// The bytes go straight into the string's storage, sized for the file as it was measured;
// past that (the end, or a file that grew since) through a buffer.
std::error_code read_all(File& file, std::string& data, std::size_t limit) {
    while (data.size() <= limit) {
        const std::size_t size = data.size();
        const std::size_t room = std::min(data.capacity() - size, limit + 1 - size);
        std::expected<std::size_t, std::error_code> n = 0;
        if (room > 0) {
            data.resize_and_overwrite(size + room, [&](char* bytes, std::size_t) {
                n = file.read(bytes + size, room);
                return size + n.value_or(0);
            });
        } else {
            char buffer[65536];
            n = file.read(buffer, std::min(sizeof buffer, limit + 1 - size));
            if (n) data.append(buffer, *n);
        }
        if (!n) return n.error();
        if (*n == 0) break;
    }
    return {};
}

// Storage for a file of `bytes`, sized once: a buffer doubling as it fills touches and holds up
// to twice the file. A large one asks for huge pages, since first touches of memory are the
// dearest part of reading a big saved-variables file.
std::string storage_for(std::uint64_t bytes, std::size_t limit) {
    std::string data;
    if (bytes == 0 || bytes > limit) return data;
    data.reserve(static_cast<std::size_t>(bytes));
    advise_huge_pages(data.data(), data.capacity());
    return data;
}

}  // namespace

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target, std::string_view data,
                                                 FileAccess access) {
    std::filesystem::path temp = target;
    temp.replace_extension("tmp");
    return write_file_atomic(target, data, temp, access);
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    auto file = File::open(path, File::Access::Read);
    if (!file) return std::unexpected(file.error().message());
    const std::size_t limit = std::string().max_size() - 1;
    std::string data = storage_for(file->size().value_or(0), limit);
    if (const std::error_code error = read_all(*file, data, limit)) return std::unexpected(error.message());
    return data;
}

std::expected<std::string, ReadError> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes) {
    auto file = File::open(path, File::Access::Read);
    if (!file) {
        const bool missing = file.error() == std::errc::no_such_file_or_directory;
        return std::unexpected(ReadError{missing ? ReadError::Kind::Missing : ReadError::Kind::Failed,
                                         file.error().message()});
    }
    const ReadError too_large{ReadError::Kind::TooLarge, "larger than " + std::to_string(max_bytes) + " bytes"};
    const auto size = file->size();
    if (size && *size > max_bytes) return std::unexpected(too_large);
    std::string data = storage_for(size.value_or(0), max_bytes);
    if (const std::error_code error = read_all(*file, data, max_bytes)) {
        return std::unexpected(ReadError{ReadError::Kind::Failed, error.message()});
    }
    // The file may have grown since it was measured.
    if (data.size() > max_bytes) return std::unexpected(too_large);
    return data;
}

}  // namespace brimvale::base
