/*
 * Loads a saved-variables text with LuaReader and measures the CPU time, page faults and resident
 * memory this takes. Ours::load and load_once both go through parse_file, which either lets the
 * reader pull text from the open file or first fills a TextRoom and parses a view of it. Ours
 * keeps its reader and room between calls, while load_once starts with new ones. bench_short_reads
 * uses no files and feeds generated text through reader_of. A refused text comes back as a failed
 * result, but a file that cannot be opened or read ends the process.
 */
#include "ours.h"

#include "base/file.h"
#include "base/memory.h"
#include "common/input.h"
#include "common/timing.h"
#include "generate.h"
#include "luatable/parse.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

namespace brimvale::luatable::bench {
namespace {

using Globals = std::expected<LuaGlobals, LuaParseError>;

// Returning the by-value parameter moves it, so the table goes back to the reader without a copy.
json::Value given_back(std::span<const std::string>, json::Value table) { return table; }

base::File open_file(const std::string& path) {
    auto file = base::File::open(path, base::File::Access::Read);
    if (!file) {
        fmt::print(stderr, "cannot open {}: {}\n", path, file.error().message());
        std::exit(1);
    }
    return std::move(*file);
}

std::size_t read_some(base::File& file, const std::string& path, std::span<char> buffer) {
    const auto got = file.read(buffer.data(), buffer.size());
    if (!got) {
        fmt::print(stderr, "cannot read {}: {}\n", path, got.error().message());
        std::exit(1);
    }
    return *got;
}

// Reads the file piece by piece as the programs read saved variables: through a window of the
// text, each global's table handed over as it closes and given back.
Globals parse_in_pieces(LuaReader& reader, const std::string& path) {
    // Must stay open until parse returns, because the lambda reads through a reference to it.
    base::File file = open_file(path);
    return reader.parse([&](std::span<char> buffer) { return read_some(file, path, buffer); }, 1, given_back);
}

// Reads the whole file into `room`; the text read.
std::string_view read_into(TextRoom& room, const std::string& path) {
    base::File file = open_file(path);
    // A byte more than the file's size, so that its end is met in the first round.
    std::size_t size = 0;
    // A 10-byte file asks for 11 bytes: one read can bring 10, the next brings 0, and 10 < 11
    // shows that the end was met. If the file has grown and fills the room, the size asked for
    // doubles and reading goes on after the bytes kept.
    for (std::size_t bytes = std::filesystem::file_size(path) + 1;; bytes *= 2) {
        const std::span<char> data = room.room(bytes, size);
        // A read may bring less than asked for, so only a read of 0 bytes or a full room ends the
        // loop.
        for (std::size_t n = 1; n > 0 && size < data.size(); size += n) n = read_some(file, path, data.subspan(size));
        if (size < data.size()) return {data.data(), size};
    }
}

Globals parse_file(LuaReader& reader, TextRoom& text, const std::string& path, Reading reading) {
    if (reading == Reading::Pieces) return parse_in_pieces(reader, path);
    return reader.parse(read_into(text, path));
}

// Counts from the start of the process, so callers take the difference of two calls.
std::int64_t minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A "VmRSS"/"VmHWM" figure of this process in bytes.
std::size_t status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Callers pass the field with its colon, and the 1 steps over the tab behind it. The
        // kernel gives the figure in kB: "VmRSS:", a tab and "1234 kB" become 1234 * 1024 =
        // 1263616.
        if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Hands `text` over in reads of at most `most` bytes (0: as much as is asked for).
TextReader reader_of(std::string_view text, std::size_t& at, std::size_t most) {
    // The position belongs to the caller, who sets it to 0 for each load and keeps it and the text
    // alive while the reader is used. With `most` at 4096 and a large buffer, 10000 bytes go out
    // as 4096, 4096, 1808 and then 0, which marks the end.
    return [text, &at, most](std::span<char> buffer) {
        const std::size_t n = std::min({most == 0 ? buffer.size() : most, buffer.size(), text.size() - at});
        std::memcpy(buffer.data(), text.data() + at, n);
        at += n;
        return n;
    };
}

// Median CPU seconds and page faults of reading `text` in reads of each size in `mosts`, in turns.
void time_reads(std::string_view label, std::string_view text, std::span<const std::size_t> mosts, int runs) {
    std::vector<std::vector<double>> seconds(mosts.size());
    std::vector<std::vector<std::int64_t>> faults(mosts.size());
    LuaReader reader;  // kept from load to load, as the programs keep theirs
    for (int run = 0; run < runs; ++run) {
        for (std::size_t turn = 0; turn < mosts.size(); ++turn) {
            // With three sizes, run 0 takes them as 0, 1, 2 and run 1 as 1, 2, 0, so no size
            // always goes first.
            const std::size_t which = (static_cast<std::size_t>(run) + turn) % mosts.size();
            std::size_t at = 0;
            const std::int64_t faults_before = minor_faults();
            const double start = brimvale::bench::process_cpu_seconds();
            // The parsed globals are a temporary that dies at the end of this statement, so
            // freeing them is timed too.
            const bool read = reader.parse(reader_of(text, at, mosts[which]), 1, given_back).has_value();
            seconds[which].push_back(brimvale::bench::process_cpu_seconds() - start);
            faults[which].push_back(minor_faults() - faults_before);
            if (!read) {
                fmt::print("  {}: refused\n", label);
                return;
            }
        }
    }
    fmt::print("  {} ({:.2f} MB, generated):\n", label, static_cast<double>(text.size()) / 1e6);
    double full = 0;
    for (std::size_t i = 0; i < mosts.size(); ++i) {
        std::ranges::sort(seconds[i]);
        std::ranges::sort(faults[i]);
        // Needs at least one run; of an even number, the upper of the two middle values is taken.
        const double median = seconds[i][seconds[i].size() / 2];
        // The ratio below needs this first, so the 0 entry has to lead `mosts`.
        if (mosts[i] == 0) full = median;
        fmt::print("    {:22} {:9.0f} us {:7} faults", mosts[i] == 0 ? "full reads" : fmt::format("reads of {} bytes", mosts[i]),
                   median * 1e6, faults[i][faults[i].size() / 2]);
        if (mosts[i] != 0 && full > 0) fmt::print("  {:.2f} x the time of full reads", median / full);
        fmt::print("\n");
    }
}

// The rounding in TextRoom::room relies on this being a power of two.
constexpr std::size_t k_huge = std::size_t{2} << 20;

}  // namespace

TextRoom::~TextRoom() {
    base::unmap_huge_pages(m_data, m_bytes);
}

// A call that has to grow the room may move it, which leaves earlier spans dangling.
std::span<char> TextRoom::room(std::size_t bytes, std::size_t keep) {
    // Once something is mapped, small requests are served from the mapping as well.
    if (bytes <= m_bytes) return {m_data, m_bytes};
    if (bytes < k_huge / 4) {
        // Only ever grows, and resize keeps the old bytes, so `keep` needs no copy here.
        if (m_small.size() < bytes) m_small.resize(bytes);
        return m_small;
    }
    // Rounds up to whole huge pages: 600 KiB becomes 2 MiB, and 2 MiB plus one byte becomes 4 MiB.
    const std::size_t wanted = (bytes + k_huge - 1) & ~(k_huge - 1);
    auto* data = static_cast<char*>(base::map_huge_pages(wanted));
    if (data == nullptr) {
        fmt::print(stderr, "cannot map {} bytes for the text\n", wanted);
        std::exit(1);
    }
    // The old bytes lie in the earlier mapping or, before the first one, in m_small; they are
    // copied before the old mapping goes.
    if (m_data != nullptr) {
        std::memcpy(data, m_data, std::min(keep, m_bytes));
        base::unmap_huge_pages(m_data, m_bytes);
    } else {
        std::memcpy(data, m_small.data(), std::min(keep, m_small.size()));
        m_small = std::string();
    }
    m_data = data;
    m_bytes = wanted;
    return {m_data, m_bytes};
}

std::optional<Load> Ours::load(const std::string& path, Reading reading) {
    const std::int64_t faults = minor_faults();
    const double start = brimvale::bench::process_cpu_seconds();
    // Only has_value() outlives this line, so the time covers building the globals and freeing
    // them.
    const bool read = parse_file(m_reader, m_text, path, reading).has_value();
    const double seconds = brimvale::bench::process_cpu_seconds() - start;
    if (!read) return std::nullopt;
    return Load{seconds, minor_faults() - faults};
}

int load_once(const std::string& path, Reading reading) {
    // Taken before the reader and the room exist, so that their memory counts towards the load.
    const std::size_t before = status_bytes("VmRSS:");
    LuaReader reader;
    TextRoom text;
    const auto globals = parse_file(reader, text, path, reading);
    if (!globals) return 1;
    fmt::print("{} {}\n", before, status_bytes("VmHWM:"));
    return 0;
}

void bench_short_reads(std::size_t size_mib, int runs) {
    fmt::print("piece by piece with short reads, from memory, median of {}:\n", runs);
    // Half a MiB of one string for each MiB asked for: 16 gives 8 MiB, and 0 counts as 1.
    const std::string text = "BrimvaleDB = {[\"note\"] = \"" + std::string(std::max<std::size_t>(size_mib, 1) << 19, 'a') + "\"}\n";
    constexpr std::array<std::size_t, 2> k_long_text{0, 4096};
    time_reads("one long text", text, k_long_text, runs);
    constexpr std::array<std::size_t, 3> k_saved{0, 4096, 64};
    time_reads("saved variables", generate_saved_variables(std::max<std::size_t>(size_mib, 1) << 18), k_saved, runs);
}

}  // namespace brimvale::luatable::bench
