#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "luatable/parse.h"
#include "process.h"

namespace brimvale::luatable::bench {

/// The two ways of reading ours: piece by piece from the file, as the programs read saved
/// variables, and the whole text read into memory first.
enum class Reading { Pieces, Whole };

/// Room for a whole text, kept from load to load as a caller reading large files whole would
/// keep it: from 512 KiB up mapped apart from the heap in whole 2 MiB pages that ask for huge
/// pages, so that a fresh process meets fresh memory once per 2 MiB rather than once per 4 KiB
/// page; below that, where one huge page would cost more than the pages touched, on the heap.
class TextRoom {
public:
    TextRoom() = default;
    TextRoom(const TextRoom&) = delete;
    TextRoom& operator=(const TextRoom&) = delete;
    ~TextRoom();

    /// At least `bytes` of room, the first `keep` bytes of the room before kept.
    [[nodiscard]] std::span<char> room(std::size_t bytes, std::size_t keep = 0);

private:
    std::string m_small;
    char* m_data = nullptr;  // mapped
    std::size_t m_bytes = 0;
};

/// Our reader as the programs keep it for loads of the same files again and again: its
/// memory, and the room the whole text is read into, are kept from load to load.
class Ours {
public:
    /// Reads and parses `path` once, timed in process CPU time; none when it was refused.
    [[nodiscard]] std::optional<Load> load(const std::string& path, Reading reading);

private:
    LuaReader m_reader;
    TextRoom m_text;
};

/// The fresh process's side of a cold load: reads and parses the file once and prints
/// "<rss before> <peak>"; the exit status.
int load_once(const std::string& path, Reading reading);

/// Times the piece-by-piece reader with short reads against full ones, in turns: a long text
/// of `size_mib` / 2 MiB in reads of at most 4 KiB, and saved variables of `size_mib` / 4 MiB
/// in reads of 64 bytes and of 4 KiB.
void bench_short_reads(std::size_t size_mib, int runs);

}  // namespace brimvale::luatable::bench
