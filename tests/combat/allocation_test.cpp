// This program's operator new counts its calls, so that a test can see what a step allocates.
#include "combat/line.h"
#include "combat/tail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

// The compiler takes the replaced operators for the built-in ones, whose memory free must not take.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace brimvale::combat {
namespace {

namespace fs = std::filesystem;

TEST(Allocations, FollowingAndReadingALogAllocatesNothingOnceWarm) {
    const fs::path path = fs::temp_directory_path() / ("combat-allocations-" + std::to_string(::getpid()) + ".txt");
    // Lines of the usual shapes: advanced damage, a name whose quotes make a copy, bracketed
    // lists, and a time that only the general reader reads.
    const std::string lines =
        "12/16/2026 20:00:01.2340  SPELL_DAMAGE,Player-1403-0A1B2C3D,\"Brimstone-Draenor\",0x511,0x0,"
        "Creature-0-3770-2649-1234-210108-0000ABCDEF,\"E.D.N.A.\",0xa48,0x0,133,\"Fireball\",0x4,"
        "Creature-0-3770-2649-1234-210108-0000ABCDEF,0000000000000000,3811522,40000000,0,0,0,0,0,0,-1250.12,"
        "1450.50,2649,2.5011,80,48211,48194,-1,4,0,0,0,nil,nil,nil\n"
        "12/16/2026 20:00:01.2410  SPELL_AURA_APPLIED,Player-1096-0B2C3D4E,\"O'Malley, \\\"Jr\\\"-Kazzak\",0x512,"
        "0x0,Player-1403-0A1B2C3D,\"Brimstone-Draenor\",0x511,0x0,139,\"Renew\",0x2,BUFF\n"
        "12/16/2026 20:00:01.2500  COMBATANT_INFO,Player-1403-0A1B2C3D,1,[(62090,80141,1),(62099,80151,2)],"
        "(0,0,0,0),[(212000,580,(),(6000,1000,1500),())],0,0\n"
        "12/16 20:00:01.260  UNIT_DIED,0000000000000000,nil,0x80000000,0x0\n";
    std::ofstream(path, std::ios::binary) << lines;
    auto tailer = LogTailer::from_start(path);
    CombatLine line;
    std::size_t fields = 0;
    const auto poll_and_read = [&] {
        const auto polled = tailer.poll();
        EXPECT_TRUE(polled.has_value());
        if (!polled) return std::size_t{0};
        for (const std::string_view text : *polled) {
            EXPECT_TRUE(line.read_near(text, 1'797'379'200'000)) << text;
            fields += line.size();
        }
        return polled->size();
    };
    // The first poll and the first lines grow the buffers.
    EXPECT_EQ(poll_and_read(), 4u);
    const std::size_t first_fields = fields;
    for (int round = 0; round < 3; ++round) {
        std::ofstream(path, std::ios::binary | std::ios::app) << lines;
        const std::size_t before = g_allocations.load();
        EXPECT_EQ(poll_and_read(), 4u);
        EXPECT_EQ(g_allocations.load() - before, 0u) << "round " << round;
    }
    EXPECT_EQ(fields, 4 * first_fields);
    fs::remove(path);
}

}  // namespace
}  // namespace brimvale::combat
