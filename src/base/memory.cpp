/*
 * Hands out large aligned memory, on Linux through a pool. There BlockPool maps 2 MiB chunks with
 * map_huge_pages, cuts each into 32 blocks of 64 KiB and tracks them in bit masks. Blocks are made
 * present before they leave the pool, and emptied chunks are unmapped except for one. Elsewhere
 * aligned operator new and delete stand in, and the hints do nothing.
 */
#include "base/memory.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <mutex>
#include <vector>
#endif

namespace brimvale::base {

#if defined(__linux__)
namespace {

constexpr std::uintptr_t k_huge = std::uintptr_t{2} << 20;

// One mutex guards the chunk list and the masks. Chunk bases are aligned to 2 MiB, which is how
// free finds the chunk from a block's address alone.
class BlockPool {
public:
    void* allocate() {
        const std::lock_guard lock(m_mutex);
        Chunk* chunk = nullptr;
        for (Chunk& c : m_chunks) {
            if (c.used != k_all) {
                chunk = &c;
                break;
            }
        }
        if (chunk == nullptr) {
            auto* base = static_cast<char*>(map_huge_pages(k_huge));
            if (base == nullptr) throw std::bad_alloc();
            chunk = &m_chunks.emplace_back(Chunk{base, 0, 0});
        }
        // The lowest free block is taken: used = 0b1011 gives index 2, at base + 0x20000. A full
        // mask would give 32, an undefined shift, but full chunks were passed over above.
        const int index = std::countr_one(chunk->used);
        const std::uint32_t bit = std::uint32_t{1} << index;
        char* block = chunk->base + static_cast<std::size_t>(index) * k_pooled_block_bytes;
        chunk->used |= bit;
        // The present bit outlives free, so a reused block skips the system call. It is set even
        // if the system refused, in which case the pages come at first touch.
        if ((chunk->present & bit) == 0) {
            make_present(block, k_pooled_block_bytes);
            chunk->present |= bit;
            // A chunk the system backed with a huge page is present as a whole at the first
            // touch; its other blocks need no call of their own.
            if (chunk->present == bit && is_present(chunk->base + k_huge - 1)) chunk->present = k_all;
        }
        return block;
    }

    void free(void* block) noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        // Clearing the low 21 bits gives the chunk: 0x7f0000230000 lies in the chunk at
        // 0x7f0000200000, and the remaining 0x30000 / 0x10000 makes it block 3.
        char* base = reinterpret_cast<char*>(address & ~(k_huge - 1));
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_chunks.size(); ++i) {
            Chunk& chunk = m_chunks[i];
            if (chunk.base != base) continue;
            chunk.used &= ~(std::uint32_t{1} << ((address - reinterpret_cast<std::uintptr_t>(base)) / k_pooled_block_bytes));
            if (chunk.used != 0) return;
            // This chunk is now empty. It is unmapped only if another empty one is already held,
            // so at most one stays in reserve and alternating allocate and free calls do not map
            // and unmap each time.
            for (const Chunk& other : m_chunks) {
                if (&other != &chunk && other.used == 0) {
                    unmap_huge_pages(chunk.base, k_huge);
                    // The erase leaves the reference `chunk` pointing at another element or past
                    // the end, so nothing may use it afterwards.
                    m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(i));
                    return;
                }
            }
            return;
        }
    }

    std::size_t chunks() noexcept {
        const std::lock_guard lock(m_mutex);
        return m_chunks.size();
    }

private:
    static constexpr std::size_t k_blocks = k_huge / k_pooled_block_bytes;
    // The masks in Chunk have one bit per block, so a change of block or chunk size must change
    // their type too.
    static_assert(k_blocks == 32);
    static constexpr std::uint32_t k_all = ~std::uint32_t{0};

    struct Chunk {
        char* base;
        std::uint32_t used;     // blocks handed out
        std::uint32_t present;  // blocks whose pages are present
    };

    static bool is_present(const char* byte) noexcept {
        static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        unsigned char resident = 0;
        // mincore demands a start on a page boundary.
        void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(byte) & ~(page - 1));
        return ::mincore(start, 1, &resident) == 0 && (resident & 1) != 0;
    }

    std::mutex m_mutex;
    std::vector<Chunk> m_chunks;  // few: one per 2 MiB in use
};

// Never destroyed: blocks may be given back by objects that outlive every other static.
BlockPool& pool() {
    static auto* const the_pool = new BlockPool;
    return *the_pool;
}

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down: 0x1000 with 0x500000 bytes gives 0x200000 to
    // 0x400000, one huge page. A range holding no whole one gives end <= begin and no call.
    const std::uintptr_t begin = (start + k_huge - 1) & ~(k_huge - 1);
    const std::uintptr_t end = (start + bytes) & ~(k_huge - 1);
    // A refused hint changes nothing but the speed.
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* map_huge_pages(std::size_t bytes) noexcept {
    // A huge page more than asked for, of which the part aligned to 2 MiB is kept.
    void* mapped = ::mmap(nullptr, bytes + k_huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // For 2 MiB mapped at 0x7f0000300000, begin is 0x7f0000400000, and 1 MiB is cut off at each
    // end. If start is already aligned, there is no head to cut and the tail is the full extra 2
    // MiB.
    const std::uintptr_t begin = (start + k_huge - 1) & ~(k_huge - 1);
    if (begin > start) ::munmap(mapped, begin - start);
    ::munmap(reinterpret_cast<void*>(begin + bytes), start + k_huge - begin);
    advise_huge_pages(reinterpret_cast<void*>(begin), bytes);
    return reinterpret_cast<void*>(begin);
}

void unmap_huge_pages(void* data, std::size_t bytes) noexcept {
    if (data != nullptr) ::munmap(data, bytes);
}

void make_present([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
    (void)::madvise(data, bytes, MADV_POPULATE_WRITE);
#endif
}

void* allocate_pooled_block() { return pool().allocate(); }

void free_pooled_block(void* block) noexcept {
    if (block != nullptr) pool().free(block);
}

std::size_t pooled_chunks() noexcept { return pool().chunks(); }

#else

void advise_huge_pages(void*, std::size_t) {}

void make_present(void*, std::size_t) noexcept {}

// The nothrow form returns nullptr on failure, as on Linux.
void* map_huge_pages(std::size_t bytes) noexcept { return ::operator new(bytes, std::align_val_t{2 << 20}, std::nothrow); }

// Memory from an aligned new must be deleted with the same alignment.
void unmap_huge_pages(void* data, std::size_t) noexcept { ::operator delete(data, std::align_val_t{2 << 20}); }

void* allocate_pooled_block() { return ::operator new(k_pooled_block_bytes, std::align_val_t{k_pooled_block_bytes}); }

void free_pooled_block(void* block) noexcept {
    ::operator delete(block, std::align_val_t{k_pooled_block_bytes});
}

std::size_t pooled_chunks() noexcept { return 0; }

#endif

}  // namespace brimvale::base
