// Our ZIP reader over an archive file: the directory and every entry's data are read to their
// end or to an error, within the memory and time of a small archive.

#include "check.h"

#include "update/zip_reader.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace brimvale;

// Inflated bytes read from one archive at most: a small input may stand for a large entry.
constexpr std::size_t k_read_limit = std::size_t{4} << 20;

const std::filesystem::path& archive_path() {
    static const std::filesystem::path path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : "/tmp") /
               ("brimvale-fuzz-zip-" + std::to_string(::getpid()) + ".zip");
    }();
    static const bool removed_at_exit = [] {
        return std::atexit([] { std::remove(archive_path().c_str()); }) == 0;
    }();
    (void)removed_at_exit;
    return path;
}

void write_archive(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(archive_path().c_str(), "wb");
    fuzz::check(file != nullptr, "the archive's scratch file opens");
    fuzz::check(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0, "the archive is written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_archive(data, size);
    auto reader = update::open_zip_inflate(archive_path());
    if (!reader) {
        fuzz::check(reader.error().starts_with("bad zip: "), "a written archive opens and fails only as a ZIP");
        return 0;
    }
    static std::array<char, 65536> buffer;
    std::size_t total = 0;
    for (std::size_t i = 0; i < (*reader)->entries().size() && total < k_read_limit; ++i) {
        auto stream = (*reader)->open(i);
        if (!stream) continue;
        while (total < k_read_limit) {
            const auto got = (*stream)->read(buffer.data(), buffer.size());
            if (!got || *got == 0) break;
            fuzz::check(*got <= buffer.size(), "a read stays within the buffer");
            total += *got;
        }
    }
    return 0;
}
