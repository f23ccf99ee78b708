#pragma once

#include <cstddef>
#include <filesystem>

namespace brimvale::combat::bench {

/// Lines and fields of a log file by its line feeds and commas, minding no quotes or brackets:
/// the least a reader of the log must do.
struct FieldCount {
    std::size_t lines = 0;
    std::size_t fields = 0;
};

/// Counts in 1 MiB blocks read from the file, a byte at a time with a branch for each comma and
/// line feed; the compiler cannot vectorise the loop. Zeros when the file cannot be opened.
[[nodiscard]] FieldCount count_fields_branchy(const std::filesystem::path& file);

/// The same count without branches, which the compiler vectorises: the fastest a reader that
/// looks at every byte of the file goes. Zeros when the file cannot be opened.
[[nodiscard]] FieldCount count_fields_branch_free(const std::filesystem::path& file);

}  // namespace brimvale::combat::bench
