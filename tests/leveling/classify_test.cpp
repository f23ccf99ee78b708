/*
 * Checks how chat messages become typed events for experience, levels, quests, money and loot, and
 * that other text gives no event. One large table drives classify_chat_message end to end; smaller
 * ones drive the amount and money parsers on their own, where odd spacing, signs and overflow are
 * easier to reach. A last test sends unreadable logs through parse_chat_line and the classifier in
 * the order a real log takes. The small builder functions keep the expected events short enough to
 * sit beside their messages.
 */
#include "leveling/classify.h"

#include "leveling/chat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace brimvale::leveling {
namespace {

using Xp = ChatEvent::Xp;

// Bonuses default to zero, so a case names them just when its message lists them.
ChatEvent xp(XpKind kind, std::int64_t amount, std::int64_t rested = 0, std::int64_t group = 0) {
    return ChatEvent{Xp{kind, amount, rested, group}};
}
ChatEvent level(std::uint32_t n) { return ChatEvent{ChatEvent::LevelUp{n}}; }
ChatEvent accepted(std::string name) { return ChatEvent{ChatEvent::QuestAccepted{std::move(name)}}; }
ChatEvent completed(std::string name) { return ChatEvent{ChatEvent::QuestCompleted{std::move(name)}}; }
ChatEvent money(std::int64_t copper) { return ChatEvent{ChatEvent::Money{copper}}; }
ChatEvent loot(std::uint32_t count) { return ChatEvent{ChatEvent::ItemLoot{count}}; }

// The message is a std::string because one case is joined at run time from a prefix and a long
// name.
struct MessageCase {
    std::string message;
    std::optional<ChatEvent> expected;
};

// Wording must match closely: a missing comma between coins, a grouped number such as 1,200 or an
// empty bonus list gives no event. Loot is more lenient, since the item was received whatever its
// count: an unreadable or too large count becomes 1, whereas a too large level voids the whole
// event. Coins are summed in copper, so 1 Gold, 20 Silver, 5 Copper is 10000 + 2000 + 5 = 12005.
TEST(ClassifyChatMessage, ReadsTheGamesSystemMessages) {
    // Longer than the 100 characters kept of a quest name, so the case below shows the cut.
    const std::string long_name(150, 'q');
    const MessageCase cases[] = {
        // Experience from kills, with and without bonus lists.
        {"Wolf dies, you gain 45 experience.", xp(XpKind::Kill, 45)},
        {"Young Wolf dies, you gain 45 experience. (+22 exp Rested bonus)", xp(XpKind::Kill, 45, 22)},
        {"Wolf dies, you gain 45 experience. (+22 exp Rested bonus, +9 exp group bonus)", xp(XpKind::Kill, 45, 22, 9)},
        {"Wolf dies, you gain 45 experience. (-5 exp raid penalty)", xp(XpKind::Kill, 45)},
        {"Wolf dies, you gain 45 experience. Well done.", std::nullopt},
        {"Wolf dies, you gain 45 experience. ()", std::nullopt},
        {"Wolf dies, you gain 45 experience. (+22 exp Rested bonus, )", std::nullopt},
        {"Wolf dies, you gain lots of experience.", std::nullopt},
        {"  |cffffffffWolf dies, you gain 45 experience.|r  ", xp(XpKind::Kill, 45)},
        // Other, quest and exploration experience.
        {"You gain 120 experience.", xp(XpKind::Other, 120)},
        {"You gain 120 experience. (+60 exp Rested bonus)", xp(XpKind::Other, 120, 60)},
        {"You gain 1 honor.", std::nullopt},
        {"Experience gained: 1200.", xp(XpKind::Quest, 1200)},
        {"Experience gained: 1,200.", std::nullopt},
        {"Experience gained: ...", std::nullopt},
        {"Discovered Goldshire: 35 experience gained", xp(XpKind::Exploration, 35)},
        {"Discovered Elwynn Forest: Northshire Valley: 90 experience gained.", xp(XpKind::Exploration, 90)},
        {"Discovered Goldshire 35 experience gained", std::nullopt},
        {"Discovered Goldshire", std::nullopt},
        // Level-ups and quests.
        {"Congratulations, you have reached level 12!", level(12)},
        {"Congratulations, you have reached a new level!", std::nullopt},
        {"Congratulations, you have reached level 99999999999!", std::nullopt},
        {"Quest accepted: The Missing Courier", accepted("The Missing Courier")},
        {"Quest accepted: " + long_name, accepted(long_name.substr(0, 100))},
        {"The Missing Courier completed.", completed("The Missing Courier")},
        {"Your friend has the quest completed.", std::nullopt},
        {"completed.", std::nullopt},
        // Money.
        {"You loot 1 Gold, 20 Silver, 5 Copper", money(12005)},
        {"You loot 3 Silver.", money(300)},
        {"You loot 1 Gold 20 Silver", std::nullopt},
        {"Your share of the loot is 2 Silver, 50 Copper.", money(250)},
        {"Received 5 Gold.", money(50000)},
        {"Received 5 Gold, 3 Copper.", money(50003)},
        // Loot, in the bracketed form and in the forms real logs write.
        {"You receive loot: [Linen Cloth]x4.", loot(4)},
        {"You receive loot: |cffffffff|Hitem:2589::::::::20:::::::|h[Linen Cloth]|h|rx4.", loot(4)},
        {"You receive item: [Hearthstone].", loot(1)},
        {"You receive loot: [Linen Cloth]xmany.", loot(1)},
        {"You receive loot: Emblem of Heroismx2.", loot(2)},
        {"You receive item: Roasted Barley Teax5", loot(5)},
        {"You receive loot: Serevite Ore |A:Professions-ChatIcon-Quality-Tier2:17:23::1|ax4", loot(4)},
        {"You receive loot: Onyx.", loot(1)},
        {"You receive loot: Scroll of Strength V.", loot(1)},
        {"You receive loot: Bolt x99999999999.", loot(1)},
        {"You receive loot: 42.", loot(1)},
        // Speech, links and short texts give nothing.
        {"Bob says: Wolf dies, you gain 45 experience.", std::nullopt},
        {"|Hplayer:Bob|h[Bob]|h: You loot 5 Gold.", std::nullopt},
        {"[1. General] Bob: Experience gained: 1200.", std::nullopt},
        {"To Bob: Quest accepted: Fake", std::nullopt},
        {"You gain", std::nullopt},
        {"|cffffffff|r", std::nullopt},
        {"", std::nullopt},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(classify_chat_message(c.message), c.expected) << c.message;
    }
}

// Bonuses of the same kind add up: +10 and +5 rested give 15. The closing full stop is required,
// and a bonus list that is opened must be readable to its end. A rested sum beyond the 64-bit
// range refuses the whole amount instead of wrapping.
TEST(ParseXpAmount, ReadsAmountAndBonuses) {
    const std::pair<const char*, std::optional<XpAmount>> cases[] = {
        {"45 experience.", XpAmount{45, 0, 0}},
        {" 45  experience.  ", XpAmount{45, 0, 0}},
        {"45 experience. (+10 exp Rested bonus, +5 exp Rested bonus)", XpAmount{45, 15, 0}},
        {"45 experience. (++3 exp group bonus)", XpAmount{45, 0, 3}},
        {"45 experience. (x exp group bonus)", std::nullopt},
        {"45 experience. (", std::nullopt},
        {"45 experience", std::nullopt},
        {"45 experience. (+9223372036854775807 exp Rested bonus, +1 exp Rested bonus)", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_xp_amount(text), expected) << text;
}

// Both steps can overflow. 922337203685478 Gold times 10000 is 9223372036854780000, just above the
// largest 64-bit value, while 9223372036854775807 Copper fits alone but not with one more.
// Negative totals are held to the lower limit in the same way.
TEST(ParseMoney, RefusesTotalsThatOverflow) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {" 1 Gold, 2 Silver, 3 Copper... ", 10203},
        {"-1 Gold", -10000},
        {"922337203685478 Gold", std::nullopt},
        {"9223372036854775807 Copper, 1 Copper", std::nullopt},
        {"-9223372036854775808 Copper, -1 Copper", std::nullopt},
        {"9223372036854775807 Copper", INT64_MAX},
        {"5 gold", std::nullopt},
        {"5 Gold, ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_money(text), expected) << text;
    // The refusal must reach the caller as no event, not as a money event with a wrong total.
    EXPECT_EQ(classify_chat_message("You loot 922337203685478 Gold."), std::nullopt);
}

// Whatever a chat log holds, its lines parse or are skipped, and nothing crashes.
TEST(ChatLog, UnreadableLinesGiveNoEvents) {
    // A fixed seed repeats the same bytes on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::string bytes(64 * 1024, '\0');
    // The cast keeps the low eight bits. About one byte in 256 is a line feed, so the 65536 bytes
    // split into a few hundred lines of varied length.
    for (char& b : bytes) b = static_cast<char>(random());
    // The message parts would classify as events on their own, so a count of zero shows that the
    // bad times stopped them: no time, a date alone, a time without a date, and a fraction with
    // one digit instead of three.
    std::string timeless = "no time at all  Wolf dies, you gain 45 experience.\n"
                           "3/14  You loot 5 Silver.\n"
                           "x 20:15:30.123  Experience gained: 1200.\n"
                           "3/14 20:15:30.1  Received 5 Gold.\n";
    for (const std::string& file : {bytes, timeless}) {
        std::istringstream lines(file);
        std::string line;
        int events = 0;
        while (std::getline(lines, line)) {
            const std::optional<ChatLine> parsed = parse_chat_line(line, 2026);
            if (parsed && classify_chat_message(parsed->message)) ++events;
            // The classifier must also survive raw bytes that never passed the parser.
            (void)classify_chat_message(line);
        }
        EXPECT_EQ(events, 0);
    }
}

}  // namespace
}  // namespace brimvale::leveling
