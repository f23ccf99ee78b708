#include "field_count.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <vector>

namespace brimvale::combat::bench {

namespace {

// Hands each block of the file, read 1 MiB at a time, to `count`.
template <typename Count>
FieldCount count_blocks(const std::filesystem::path& file, const Count& count) {
    FieldCount total;
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return total;
    std::vector<char> block(1 << 20);
    for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;) {
        count(std::span<const char>(block.data(), static_cast<std::size_t>(got)), total);
    }
    ::close(fd);
    return total;
}

}  // namespace

FieldCount count_fields_branchy(const std::filesystem::path& file) {
    return count_blocks(file, [](std::span<const char> bytes, FieldCount& total) {
        for (const char c : bytes) {
            if (c == ',') {
                ++total.fields;
            } else if (c == '\n') {
                ++total.lines;
                ++total.fields;
            }
        }
    });
}

FieldCount count_fields_branch_free(const std::filesystem::path& file) {
    return count_blocks(file, [](std::span<const char> bytes, FieldCount& total) {
        // 32-bit counters (a block's count fits) local to the block, since a char may alias
        // `total`: the vectorised loop then takes half the instructions of one on 64-bit ones.
        std::uint32_t lines = 0;
        std::uint32_t commas = 0;
        for (const char c : bytes) {
            lines += c == '\n';
            commas += c == ',';
        }
        total.lines += lines;
        total.fields += lines + commas;
    });
}

}  // namespace brimvale::combat::bench
