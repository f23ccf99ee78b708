#include "combat/unit_names.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace brimvale::combat {
namespace {

std::string creature(int i) { return fmt::format("Creature-0-3770-2657-11-215657-{:010X}", i); }

TEST(UnitNames, KeepsAtMostAHundredThousandLeastRecentlyNamedFirstOut) {
    UnitNames names;
    names.remember("Player-1-ME", "Me");
    names.remember("Player-1-MATE", "Mate");
    // A week of raids: every spawn is a new GUID; the player keeps being named.
    for (int i = 0; i < 250'000; ++i) {
        names.remember(creature(i), "Boar");
        if (i % 1000 == 0) names.remember("Player-1-ME", "Me");
        ASSERT_LE(names.size(), UnitNames::k_units_kept);
    }
    ASSERT_NE(names.find("Player-1-ME"), nullptr);
    EXPECT_EQ(*names.find("Player-1-ME"), "Me");
    EXPECT_EQ(names.find("Player-1-MATE"), nullptr);
    EXPECT_EQ(names.find(creature(0)), nullptr);
    ASSERT_NE(names.find(creature(249'999)), nullptr);
    ASSERT_NE(names.find(creature(250'000 - 40'000)), nullptr);
}

TEST(UnitNames, TheLatestNameWinsAcrossGenerations) {
    UnitNames names = {{"g", "First"}};
    names.remember("g", "Second");
    EXPECT_EQ(*names.find("g"), "Second");
    for (int i = 0; i < 50'000; ++i) names.remember(creature(i), "Boar");
    // "g" now lives in the older generation; naming it again puts the new name first.
    EXPECT_EQ(*names.find("g"), "Second");
    names.remember("g", "Third");
    EXPECT_EQ(*names.find("g"), "Third");
    names.remember("g", "");
    EXPECT_EQ(*names.find("g"), "");
}

}  // namespace
}  // namespace brimvale::combat
