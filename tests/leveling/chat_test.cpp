/*
 * Covers the steps from a raw chat log line to its meaning: splitting off the time, choosing a
 * year when the line has none, removing display markup, and telling player speech from system
 * messages. The tests are tables of input and expected result, and a refused line is an empty
 * optional. Times are UTC milliseconds, so the year passed in, or the current time, directly
 * decides the expected number.
 */
#include "leveling/chat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brimvale::leveling {
namespace {

constexpr std::int64_t k_march_14_2026 = 1'773'519'330'123;  // 2026-03-14 20:15:30.123 UTC
constexpr std::int64_t k_march_14_2025 = 1'741'983'330'123;  // 2025-03-14 20:15:30.123 UTC
constexpr std::int64_t k_new_year_2026 = 1'767'225'600'000;  // 2026-01-01 00:00:00.000 UTC
constexpr std::int64_t k_day_ms = 86'400'000;

// The year applies just to lines that don't write their own; an empty expected value means the
// line must be refused.
struct LineCase {
    const char* line;
    std::int64_t year;
    std::optional<ChatLine> expected;
};

// At least two spaces must separate time and message. Further blanks after them are dropped, and
// so are line breaks at the end, but trailing spaces belong to the message and stay.
TEST(ParseChatLine, ReadsTimeAndMessage) {
    const LineCase cases[] = {
        {"3/14 20:15:30.123  You loot 5 Silver.", 2026, ChatLine{k_march_14_2026, "You loot 5 Silver."}},
        {"3/14 20:15:30.123  You loot 5 Silver.\r\n", 2026, ChatLine{k_march_14_2026, "You loot 5 Silver."}},
        {"3/14 20:15:30.123  You loot 5 Silver.  \n\r\n", 2026, ChatLine{k_march_14_2026, "You loot 5 Silver.  "}},
        {"3/14/2025 20:15:30.123  You loot 5 Silver.", 2026, ChatLine{k_march_14_2025, "You loot 5 Silver."}},
        {"3/14 20:15:30.123   \t You loot", 2026, ChatLine{k_march_14_2026, "You loot"}},
        {"3/14 20:15:30.123     ", 2026, ChatLine{k_march_14_2026, ""}},
        {"3/14 20:15:30.123 You loot 5 Silver.", 2026, std::nullopt},
        {"3/14-20:15:30.123  You loot", 2026, std::nullopt},
        {"3/14 25:15:30.123  You loot", 2026, std::nullopt},
        {"  You loot", 2026, std::nullopt},
        {"", 2026, std::nullopt},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(parse_chat_line(c.line, c.year), c.expected) << c.line;
    }
}

TEST(ParseChatLine, MessageViewsTheLine) {
    const std::string line = "3/14 20:15:30.123  Hello";
    const std::optional<ChatLine> parsed = parse_chat_line(line, 2026);
    ASSERT_TRUE(parsed);
    // The time takes 17 characters and the separator 2, so the message starts at 19. Equal
    // pointers prove that it refers into the line, which must therefore outlive it.
    EXPECT_EQ(parsed->message.data(), line.data() + 19);
}

// Distance decides, not the calendar year of now. With now 100 days before 14 March 2026, that
// date in 2025 is 265 days back, so 2026 wins; at 150 days after, the next one would be 215 days
// ahead.
TEST(ParseChatLineNear, PicksTheYearNearestToNow) {
    const std::int64_t ten_seconds = 10'000;
    struct Case {
        const char* line;
        std::int64_t now_ms;
        std::int64_t expected;
    } cases[] = {
        // Written just before midnight, read just after it: last year's line.
        {"12/31 23:59:50.000  x", k_new_year_2026 + ten_seconds, k_new_year_2026 - ten_seconds},
        // A clock running ahead of now across New Year: next year's line.
        {"1/1 00:00:10.000  x", k_new_year_2026 - ten_seconds, k_new_year_2026 + ten_seconds},
        // Mid-year lines keep the current year.
        {"3/14 20:15:30.123  x", k_march_14_2026 - 100 * k_day_ms, k_march_14_2026},
        {"3/14 20:15:30.123  x", k_march_14_2026 + 150 * k_day_ms, k_march_14_2026},
        // A written year is never replaced.
        {"3/14/2025 20:15:30.123  x", k_march_14_2026, k_march_14_2025},
    };
    for (const Case& c : cases) {
        const std::optional<ChatLine> parsed = parse_chat_line_near(c.line, c.now_ms);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->at_ms, c.expected) << c.line;
    }
    EXPECT_EQ(parse_chat_line_near("3/14 20:15:30.123 x", k_march_14_2026), std::nullopt);
}

// A colour code takes eight characters, not bytes: eight two-byte characters after |c vanish and
// "kept" remains. An unclosed link or texture drops the rest of the text. Codes outside the known
// set, including capital |C and |R, pass through unchanged, and a doubled bar becomes one.
TEST(StripChatMarkup, DropsColoursLinksTexturesAndAtlases) {
    const std::pair<const char*, const char*> cases[] = {
        {"|cffff0000Red|r text", "Red text"},
        {"|Hitem:12345|h[Sword]|h", "[Sword]"},
        {"You receive loot: |cff1eff00|Hitem:2589::::::::20:::::::|h[Linen Cloth]|h|rx4.",
         "You receive loot: [Linen Cloth]x4."},
        {"50||60", "50|60"},
        {"a|TInterface\\Icons\\INV_Misc_Coin_01:0|tb", "ab"},
        {"Serevite Ore |A:Professions-ChatIcon-Quality-Tier2:17:23::1|ax4", "Serevite Ore x4"},
        {"a|Hitem:1 never closed", "a"},
        {"a|Tno end", "a"},
        {"end|", "end|"},
        {"|cff00", ""},
        {"|c\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9kept", "kept"},
        {"a|nb |C |R", "a|nb |C |R"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(strip_chat_markup(input), expected) << input;
}

// Messages go in with their markup, because a player, channel or community link marks speech by
// itself, even at the end of the text. An item link does not, or loot lines would be lost.
TEST(IsSpeechLine, TellsSpeechFromSystemMessages) {
    const std::pair<const char*, bool> cases[] = {
        {"|Hplayer:Bob-Realm:12|h[Bob]|h says: Wolf dies, you gain 45 experience.", true},
        {"Wolf dies, you gain 45 experience. |HBNplayer:x|h", true},
        {"|Hchannel:GENERAL|h[1. General]|h hi", true},
        {"|Hcommunity:1|h stuff", true},
        {"Bob says: hello", true},
        {"Bob yells: run", true},
        {"Bob whispers: hi", true},
        {"[2. Trade] Bob: selling", true},
        {"To Bob: hi", true},
        {"Bob-Realm]: hi", true},
        {"You loot 5 Silver.", false},
        {"You receive loot: |Hitem:2589|h[Linen Cloth]|h.", false},
        {"|cff00ff00|r", false},
        {"", false},
    };
    for (const auto& [message, speech] : cases) EXPECT_EQ(is_speech_line(message), speech) << message;
}

}  // namespace
}  // namespace brimvale::leveling
