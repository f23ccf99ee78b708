// Random nested tables written out as the game lays out saved variables read back to the
// JSON they were generated from.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/write.h"
#include "layout_writer.h"
#include "pieces.h"
#include "luatable/parse.h"

namespace brimvale::luatable {
namespace {

using testing::GameLayoutWriter;

TEST(GameLayout, RandomTablesReadBackToTheirJson) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        GameLayoutWriter writer(seed, seed % 2 == 0, seed % 3 != 0);
        std::string text;
        json::Object expected;
        for (int g = 0; g < 3; ++g) {
            const std::string name = fmt::format("Global{}", g);
            expected[name] = writer.global(text, name);
        }
        const auto globals = parse(text);
        ASSERT_TRUE(globals.has_value()) << globals.error().fmt() << "\n" << text;
        EXPECT_EQ(json::write_compact(json::Value(*globals)), json::write_compact(json::Value(expected)))
            << "seed " << seed << "\n" << text;
        EXPECT_TRUE(*globals == expected) << "seed " << seed;
    }
}

// Tokens are scanned in batches while a text read piece by piece moves through its window:
// a long text in pieces of several sizes reads as the whole text does.
TEST(GameLayout, ALongTextReadPieceByPieceReadsAsTheWholeText) {
    std::string text;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        GameLayoutWriter writer(seed, seed % 2 == 0, seed % 3 != 0);
        for (int g = 0; g < 3; ++g) (void)writer.global(text, fmt::format("Global{}_{}", seed, g));
    }
    text += "Invalid = { \"caf\xE9\", [\"\xFF\\n\"] = [[\xC3]], true }\n";
    const auto whole = parse(text);
    ASSERT_TRUE(whole.has_value()) << whole.error().fmt();
    const std::string expected = json::write_compact(json::Value(*whole));
    for (const std::size_t piece : {13, 61, 4096}) {
        EXPECT_EQ(testing::streamed_globals(text, piece), expected) << "in pieces of " << piece;
    }
}

}  // namespace
}  // namespace brimvale::luatable
