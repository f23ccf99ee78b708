#pragma once

#include <cstddef>

namespace brimvale::base {

/// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge
/// pages when they are first touched: one fault per 2 MiB instead of one per 4 KiB, which
/// matters where first touches are dear (virtual machines). Only a hint; nothing where the
/// system has no such thing.
void advise_huge_pages(void* data, std::size_t bytes);

/// Makes the pages of [data, data + bytes) present in one call, which costs less than a fault
/// at the first touch of each page where the memory is new, and a call more where it is not.
/// Where the system has no such call, or refuses, the pages come at first touch instead.
void make_present(void* data, std::size_t bytes) noexcept;

/// `bytes` (a multiple of 2 MiB) of fresh memory apart from the heap, aligned to 2 MiB and
/// asking for huge pages; nullptr when there is no memory. Given back with unmap_huge_pages.
[[nodiscard]] void* map_huge_pages(std::size_t bytes) noexcept;
void unmap_huge_pages(void* data, std::size_t bytes) noexcept;

/// The size of a pooled block, which is also its alignment.
inline constexpr std::size_t k_pooled_block_bytes = std::size_t{1} << 16;

/// A block for an arena that fills its blocks from end to end, present before it is handed
/// out. On Linux blocks are carved out of 2 MiB chunks that ask for huge pages, so a large
/// reading meets fresh memory once per chunk rather than once per 4 KiB page, and a block
/// given back is handed out again before a new chunk is taken; elsewhere a block is an
/// allocation of its own. Safe from any thread. Throws std::bad_alloc when there is no memory.
[[nodiscard]] void* allocate_pooled_block();
/// Gives back a block from allocate_pooled_block, from any thread. A chunk goes back to the
/// system once none of its blocks is in use, but for one kept for the next reading.
void free_pooled_block(void* block) noexcept;
/// The chunks held (in use or kept); 0 where blocks are not pooled.
[[nodiscard]] std::size_t pooled_chunks() noexcept;

}  // namespace brimvale::base
