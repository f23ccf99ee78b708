#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "base/thread.h"

namespace brimvale::base {
namespace {

// Blocks over several chunks: each aligned to its size, apart from the others and kept intact
// while the others come and go; given back on another thread, a chunk is kept for the next
// reading, and a block given back is handed out again before a chunk is taken.
TEST(PooledBlocks, AreApartAlignedAndReusedBeforeANewChunk) {
    std::vector<unsigned char*> blocks;
    std::set<std::uintptr_t> addresses;
    for (int i = 0; i < 80; ++i) {
        auto* block = static_cast<unsigned char*>(allocate_pooled_block());
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % k_pooled_block_bytes, 0u);
        EXPECT_TRUE(addresses.insert(reinterpret_cast<std::uintptr_t>(block)).second);
        std::memset(block, i, k_pooled_block_bytes);
        blocks.push_back(block);
    }
#if defined(__linux__)
    EXPECT_EQ(pooled_chunks(), 3u);  // 32 blocks of 64 KiB in each 2 MiB
#endif
    free_pooled_block(blocks[40]);
    void* again = allocate_pooled_block();
    EXPECT_EQ(again, blocks[40]) << "a block given back is the first handed out again";
#if defined(__linux__)
    EXPECT_EQ(pooled_chunks(), 3u);
#endif
    std::memset(again, 40, k_pooled_block_bytes);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i][0], i % 256);
        ASSERT_EQ(blocks[i][k_pooled_block_bytes - 1], i % 256);
    }

    base::Thread([&] {
        for (unsigned char* block : blocks) free_pooled_block(block);
    }).join();
#if defined(__linux__)
    EXPECT_EQ(pooled_chunks(), 1u) << "one chunk kept once every block is back";
#endif
    void* next = allocate_pooled_block();
    EXPECT_TRUE(addresses.contains(reinterpret_cast<std::uintptr_t>(next)) || pooled_chunks() == 0);
    free_pooled_block(next);
}

}  // namespace
}  // namespace brimvale::base
