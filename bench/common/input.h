#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::bench {

/// The options every benchmark over a log or file takes: --size MIB, --runs N, --now UNIX_MS
/// and the input.
struct CommonOptions {
    std::size_t size_mib = 0;
    int runs = 5;
    std::string path;  // empty: generate the input
    /// The wall-clock time year-less log dates are read near; none: see `reference_now_ms`.
    std::optional<std::int64_t> now_ms;
};

/// Midnight before 12/16/2026 UTC, the day generated logs begin.
inline constexpr std::int64_t k_generated_log_day_ms = 1'797'379'200'000;

/// What a combat log's year-less dates are read near: --now when given, the generated logs' own
/// day for generated input, else the present (a log given without --now is taken as recent).
[[nodiscard]] std::int64_t reference_now_ms(const CommonOptions& options);

/// Takes argv[i] (and the value after it) into `options` when it is --size, --runs or a path;
/// false for any other argument, which the caller then reads or refuses.
[[nodiscard]] bool read_common_option(int argc, char** argv, int& i, CommonOptions& options);

/// The whole file; prints an error and exits when it cannot be read.
[[nodiscard]] std::string read_whole(const std::string& path);

/// The non-empty lines of `text`, without their line feeds.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

/// Bytes of `lines` with one line feed each.
[[nodiscard]] std::size_t line_bytes(const std::vector<std::string_view>& lines);

/// Prints the "log: ..." line that opens a benchmark over a combat log.
void print_log_summary(std::string_view source, std::size_t log_bytes, const std::vector<std::string_view>& lines);

}  // namespace brimvale::bench
