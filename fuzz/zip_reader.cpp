// Our ZIP reader (the Windows build's) against libzip's (the Linux build's) over one archive
// file: where both open it and find as many entries they list the same ones, and an entry that
// both read to its end without an error has the same bytes in both. Every entry is read to its
// end or to an error within the memory and time of a small archive.

#include "check.h"

#include "update/zip_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace brimvale;

// Inflated bytes read from one entry at most: a small input may stand for a large entry.
constexpr std::size_t k_read_limit = std::size_t{1} << 20;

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

// Each entry's bytes when it reads to its end without an error within the limit, else none.
std::vector<std::optional<std::string>> read_entries(update::ZipReader& reader) {
    std::vector<std::optional<std::string>> contents;
    std::string buffer(65536, '\0');
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
        std::optional<std::string> content;
        if (auto stream = reader.open(i)) {
            content.emplace();
            while (true) {
                const auto got = (*stream)->read(buffer.data(), buffer.size());
                if (!got || content->size() >= k_read_limit) {
                    content.reset();
                    break;
                }
                fuzz::check(*got <= buffer.size(), "a read stays within the buffer");
                if (*got == 0) break;
                content->append(buffer.data(), *got);
            }
        }
        contents.push_back(std::move(content));
    }
    return contents;
}

// libzip hands names out with their NUL bytes turned to spaces; ours keeps the stored bytes.
std::string describe(const update::ZipEntryInfo& entry) {
    std::string name = entry.raw_name;
    std::ranges::replace(name, '\0', ' ');
    return name + " size " + std::to_string(entry.size) + " mode " +
           (entry.unix_mode ? std::to_string(*entry.unix_mode) : "none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_archive(data, size);
    auto ours = update::open_zip_inflate(archive_path());
    if (!ours) {
        fuzz::check(ours.error().starts_with("bad zip: "), "a written archive opens and fails only as a ZIP");
        return 0;
    }
    const auto our_contents = read_entries(**ours);
    auto theirs = update::open_zip_libzip(archive_path());
    if (!theirs) return 0;

    const auto& our_entries = (*ours)->entries();
    const auto& their_entries = (*theirs)->entries();
    // Of several end records, libzip takes the first whose directory holds, ours the last: such
    // an archive may list other entries in each.
    if (our_entries.size() != their_entries.size()) return 0;
    for (std::size_t i = 0; i < our_entries.size(); ++i) {
        fuzz::check_equal(describe(our_entries[i]), describe(their_entries[i]), "the same entry");
    }
    const auto their_contents = read_entries(**theirs);
    for (std::size_t i = 0; i < our_contents.size(); ++i) {
        if (our_contents[i] && their_contents[i]) {
            fuzz::check(*our_contents[i] == *their_contents[i], "an entry that both read has the same bytes");
        }
    }
    return 0;
}
