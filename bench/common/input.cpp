/*
 * Turns shared command-line options and a log file into what a benchmark works on: the text, its
 * lines and a reference time. The lines are views into the text given to split_lines, so that text
 * must stay alive and unchanged while they are in use.
 */
#include "common/input.h"

#include "base/atomic_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace brimvale::bench {

// Moves `i` onto the value it consumes, so the caller's loop steps past the pair. False leaves the
// argument to the caller, as happens with a --size that has nothing after it.
bool read_common_option(int argc, char** argv, int& i, CommonOptions& options) {
    const std::string_view arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
        options.size_mib = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--runs" && i + 1 < argc) {
        options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--now" && i + 1 < argc) {
        options.now_ms = std::strtoll(argv[++i], nullptr, 10);
    } else if (!arg.starts_with("--")) {
        options.path = arg;
    } else {
        return false;
    }
    return true;
}

std::int64_t reference_now_ms(const CommonOptions& options) {
    if (options.now_ms) return *options.now_ms;
    // A generated log has fixed dates, so its reference must not follow the wall clock.
    if (options.path.empty()) return k_generated_log_day_ms;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string read_whole(const std::string& path) {
    // As the programs read their files, so that first touches of the text cost the same.
    auto text = base::read_file(path);
    if (!text) {
        fmt::print(stderr, "cannot read {}: {}\n", path, text.error());
        std::exit(1);
    }
    return std::move(*text);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // A missing final line feed makes the rest the last line. Blank lines are dropped: "a", a
        // blank line and "b" give two entries.
        const std::size_t feed = std::min(text.find('\n'), text.size());
        if (feed > 0) lines.push_back(text.substr(0, feed));
        text.remove_prefix(std::min(feed + 1, text.size()));
    }
    return lines;
}

std::size_t line_bytes(const std::vector<std::string_view>& lines) {
    std::size_t bytes = 0;
    // Counts one line feed for each line, so blank lines that split_lines dropped are left out.
    for (const std::string_view line : lines) bytes += line.size() + 1;
    return bytes;
}

void print_log_summary(std::string_view source, std::size_t log_bytes, const std::vector<std::string_view>& lines) {
    fmt::print("log: {}, {} lines, {:.1f} MB, {:.0f} bytes a line on average\n", source, lines.size(),
               static_cast<double>(log_bytes) / 1e6,
               static_cast<double>(line_bytes(lines)) / static_cast<double>(std::max<std::size_t>(lines.size(), 1)));
}

}  // namespace brimvale::bench
