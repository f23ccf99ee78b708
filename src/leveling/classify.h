#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brimvale::leveling {

enum class XpKind { Kill = 0, Quest = 1, Exploration = 2, Other = 3 };

/// What one system message of the chat log tells about the player's progress.
struct ChatEvent {
    struct Xp {
        XpKind kind = XpKind::Other;
        std::int64_t amount = 0;
        std::int64_t rested_bonus = 0;
        std::int64_t group_bonus = 0;
        friend bool operator==(const Xp&, const Xp&) = default;
    };
    struct LevelUp {
        std::uint32_t level = 0;
        friend bool operator==(const LevelUp&, const LevelUp&) = default;
    };
    /// Quest names hold at most 100 characters.
    struct QuestAccepted {
        std::string name;
        friend bool operator==(const QuestAccepted&, const QuestAccepted&) = default;
    };
    struct QuestCompleted {
        std::string name;
        friend bool operator==(const QuestCompleted&, const QuestCompleted&) = default;
    };
    /// Gold counts 10000 copper, silver 100.
    struct Money {
        std::int64_t copper = 0;
        friend bool operator==(const Money&, const Money&) = default;
    };
    struct ItemLoot {
        std::uint32_t count = 0;
        friend bool operator==(const ItemLoot&, const ItemLoot&) = default;
    };

    std::variant<Xp, LevelUp, QuestAccepted, QuestCompleted, Money, ItemLoot> value;

    friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

/// Experience read from a message: the amount and the bonuses its parenthesised list names.
struct XpAmount {
    std::int64_t amount = 0;
    std::int64_t rested_bonus = 0;
    std::int64_t group_bonus = 0;
    friend bool operator==(const XpAmount&, const XpAmount&) = default;
};

/// The event that a raw chat message (markup included) stands for, matching the game's English
/// system messages exactly. No value for speech, for every other message, and for a known message
/// whose numbers cannot be read.
[[nodiscard]] std::optional<ChatEvent> classify_chat_message(std::string_view message);

/// Reads "45 experience." with an optional bonus list "(+22 exp Rested bonus, +9 exp group bonus)".
/// No value when the amount, the list or one of its numbers cannot be read, or a bonus sum overflows.
[[nodiscard]] std::optional<XpAmount> parse_xp_amount(std::string_view text);

/// Reads "1 Gold, 20 Silver, 5 Copper." as copper. No value for any other unit or layout, or when
/// the total leaves the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_money(std::string_view text);

}  // namespace brimvale::leveling
