/*
 * Turns one chat message into at most one event: experience, a new level, a quest step, money or
 * looted items. classify_chat_message drops speech, strips markup and tries its rules in a fixed
 * order, handing the text after a known opening to a small reader that returns nothing when it
 * cannot make sense of it. The amount parsers reject the whole text if a piece does not read or a
 * sum overflows, so a partial total never becomes an event. No state is kept between messages.
 */
#include "leveling/classify.h"

#include "base/ascii.h"
#include "base/number.h"
#include "leveling/chat.h"
#include "leveling/text.h"

#include <array>

namespace brimvale::leveling {
namespace {

// Applied to accepted and completed quests alike, so a long name is cut at the same length in both
// events.
constexpr std::size_t k_quest_name_chars = 100;

using base::is_ascii_digit;

// Signed 64-bit numbers here may carry a sign, unsigned 32-bit ones only "+".
std::optional<std::uint32_t> read_uint32(std::string_view text) {
    // Any leading minus is refused here, so even "-0" gives no value.
    if (text.starts_with('-')) return std::nullopt;
    return base::parse_uint32(text);
}

ChatEvent xp_event(XpKind kind, const XpAmount& amount) {
    return ChatEvent{ChatEvent::Xp{kind, amount.amount, amount.rested_bonus, amount.group_bonus}};
}

// For messages that carry no bonus list; an amount that did not read is passed on as no event.
std::optional<ChatEvent> plain_xp_event(XpKind kind, std::optional<std::int64_t> amount) {
    if (!amount) return std::nullopt;
    return ChatEvent{ChatEvent::Xp{kind, *amount, 0, 0}};
}

std::optional<std::int64_t> read_quest_xp(std::string_view rest) {
    rest = text::drop_trailing_dots(rest);
    if (rest.empty()) return std::nullopt;
    return base::parse_int64(rest);
}

// "Goldshire: 35 experience gained", the trailing dots already removed.
std::optional<std::int64_t> read_discovery_xp(std::string_view rest) {
    constexpr std::string_view ending = " experience gained";
    rest = text::drop_trailing_dots(rest);
    if (!rest.ends_with(ending)) return std::nullopt;
    rest.remove_suffix(ending.size());
    // Takes the last colon, so a place name may contain ": " itself: "A: B: 35" yields 35.
    const std::size_t colon = rest.rfind(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    return base::parse_int64(rest.substr(colon + 2));
}

// Collects every digit in the text, whatever stands around it: "level 42!" gives 42. It relies on
// the message holding a single number.
std::optional<ChatEvent> level_up_event(std::string_view rest) {
    std::string digits;
    for (char c : rest) {
        if (is_ascii_digit(c)) digits.push_back(c);
    }
    const std::optional<std::uint32_t> level = read_uint32(digits);
    if (!level) return std::nullopt;
    return ChatEvent{ChatEvent::LevelUp{*level}};
}

std::optional<ChatEvent> money_event(std::string_view t) {
    constexpr std::array<std::string_view, 3> openings = {"You loot ", "Your share of the loot is ", "Received "};
    for (std::string_view opening : openings) {
        if (!t.starts_with(opening)) continue;
        // Text after the opening that is not money only ends this attempt, so the caller can still
        // go on to the item and quest rules.
        if (const std::optional<std::int64_t> copper = parse_money(t.substr(opening.size()))) {
            return ChatEvent{ChatEvent::Money{*copper}};
        }
    }
    return std::nullopt;
}

// "[Linen Cloth]x4", or as the game writes names without brackets, "Emblem of Heroismx2" and
// (after a quality atlas is stripped) "Serevite Ore x4". Anything else is one item.
std::uint32_t loot_count(std::string_view rest) {
    rest = text::drop_trailing_dots(rest);
    if (const std::size_t bracket = rest.rfind("]x"); bracket != std::string_view::npos) {
        // An unreadable count falls back to 1, so the loot event is still produced.
        return read_uint32(rest.substr(bracket + 2)).value_or(1);
    }
    std::size_t digits = rest.size();
    while (digits > 0 && is_ascii_digit(rest[digits - 1])) --digits;
    // One item if there are no trailing digits, nothing but digits, or no 'x' right before them.
    // "Potion 5" is therefore one item, while "Ore x4" is four.
    if (digits == rest.size() || digits == 0 || rest[digits - 1] != 'x') return 1;
    return base::parse_uint32(rest.substr(digits)).value_or(1);
}

std::optional<ChatEvent> quest_completed_event(std::string_view t) {
    constexpr std::string_view ending = " completed.";
    if (!t.ends_with(ending)) return std::nullopt;
    const std::string_view name = t.substr(0, t.size() - ending.size());
    // A name with " has " inside is taken for another kind of sentence, so "The group has Trial
    // completed." makes no event.
    if (name.empty() || name.find(" has ") != std::string_view::npos) return std::nullopt;
    return ChatEvent{ChatEvent::QuestCompleted{text::first_chars(name, k_quest_name_chars)}};
}

std::optional<std::int64_t> money_unit_factor(std::string_view unit) {
    if (unit == "Gold") return 10'000;
    if (unit == "Silver") return 100;
    if (unit == "Copper") return 1;
    return std::nullopt;
}

// Splits at the first space: "35 Silver" is 35 times 100, or 3500 copper. The unit must match in
// full and in case, and a product beyond 64 bits gives no value.
std::optional<std::int64_t> read_money_piece(std::string_view piece) {
    piece = text::trim(piece);
    const std::size_t space = piece.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> number = base::parse_int64(piece.substr(0, space));
    const std::optional<std::int64_t> factor = money_unit_factor(piece.substr(space + 1));
    std::int64_t copper = 0;
    if (!number || !factor || __builtin_mul_overflow(*number, *factor, &copper)) return std::nullopt;
    return copper;
}

// At most one flag is set. With neither, the bonus is of another kind: its number must still read,
// but it is not added anywhere.
struct Bonus {
    std::int64_t value = 0;
    bool rested = false;
    bool group = false;
};

// One piece of a bonus list, such as "+22 exp Rested bonus".
std::optional<Bonus> read_bonus_piece(std::string_view piece) {
    piece = text::trim(piece);
    std::size_t word_end = 0;
    // Steps by whole characters, so the white space test never starts in the middle of a
    // multi-byte one.
    while (word_end < piece.size() && !text::is_white_space_at(piece, word_end)) {
        word_end += text::char_length(piece, word_end);
    }
    std::string_view word = piece.substr(0, word_end);
    if (word.empty()) return std::nullopt;
    while (word.starts_with('+')) word.remove_prefix(1);
    const std::optional<std::int64_t> value = base::parse_int64(word);
    if (!value) return std::nullopt;
    const bool rested = piece.find("Rested") != std::string_view::npos;
    return Bonus{*value, rested, !rested && piece.find("group") != std::string_view::npos};
}

// Adds to `amount` as it goes, so after a false return some bonuses may already be in it;
// parse_xp_amount then discards the result.
bool add_bonuses(std::string_view list, XpAmount& amount) {
    while (true) {
        const std::size_t comma = list.find(',');
        // Without a comma the length is npos and the piece is the whole remaining list. An empty
        // list, from "()", fails because its single piece has no word.
        const std::optional<Bonus> bonus = read_bonus_piece(list.substr(0, comma));
        if (!bonus) return false;
        if (bonus->rested && __builtin_add_overflow(amount.rested_bonus, bonus->value, &amount.rested_bonus)) return false;
        if (bonus->group && __builtin_add_overflow(amount.group_bonus, bonus->value, &amount.group_bonus)) return false;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

// "133 experience. (+66 exp Rested bonus)" gives amount 133 and rested bonus 66. The tail after
// the marker must be empty or one parenthesised list; anything else rejects the text.
std::optional<XpAmount> parse_xp_amount(std::string_view text) {
    constexpr std::string_view marker = " experience.";
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> amount = base::parse_int64(text::trim(text.substr(0, at)));
    if (!amount) return std::nullopt;
    XpAmount result{*amount, 0, 0};
    const std::string_view tail = text::trim(text.substr(at + marker.size()));
    if (tail.empty()) return result;
    if (tail.size() < 2 || !tail.starts_with('(') || !tail.ends_with(')')) return std::nullopt;
    if (!add_bonuses(tail.substr(1, tail.size() - 2), result)) return std::nullopt;
    return result;
}

// "2 Gold, 35 Silver, 10 Copper." adds up as 20000 + 3500 + 10 = 23510 copper.
std::optional<std::int64_t> parse_money(std::string_view text) {
    std::string_view rest = text::drop_trailing_dots(text::trim(text));
    std::int64_t total = 0;
    while (true) {
        const std::size_t separator = rest.find(", ");
        const std::optional<std::int64_t> copper = read_money_piece(rest.substr(0, separator));
        if (!copper || __builtin_add_overflow(total, *copper, &total)) return std::nullopt;
        if (separator == std::string_view::npos) return total;
        rest.remove_prefix(separator + 2);
    }
}

std::optional<ChatEvent> classify_chat_message(std::string_view message) {
    // Checked on the raw message and before any rule, so a player typing "You gain 5 experience."
    // earns nothing.
    if (is_speech_line(message)) return std::nullopt;
    const std::string stripped = strip_chat_markup(message);
    // A view into `stripped`, which has to stay unchanged while the rules run.
    const std::string_view t = text::trim(stripped);

    // Every rule below that recognises its opening decides, even when its numbers do not read;
    // only the money rules fall through to the next money or item rule.
    if (const std::size_t kill = t.find(" dies, you gain "); kill != std::string_view::npos) {
        // The creature's name comes first, so this phrase is searched for anywhere in the text; 16
        // is its length. The other fixed offsets below are likewise the lengths of their openings
        // and must change with them.
        const std::optional<XpAmount> amount = parse_xp_amount(t.substr(kill + 16));
        if (!amount) return std::nullopt;
        return xp_event(XpKind::Kill, *amount);
    }
    // No opening or ending tested below is shorter than nine characters, so a shorter message
    // cannot match.
    if (t.size() < 9) return std::nullopt;
    if (t.starts_with("You gain ")) {
        const std::optional<XpAmount> amount = parse_xp_amount(t.substr(9));
        if (!amount) return std::nullopt;
        return xp_event(XpKind::Other, *amount);
    }
    if (t.starts_with("Experience gained: ")) return plain_xp_event(XpKind::Quest, read_quest_xp(t.substr(19)));
    if (t.starts_with("Discovered ")) return plain_xp_event(XpKind::Exploration, read_discovery_xp(t.substr(11)));
    if (t.starts_with("Congratulations, you have reached ")) return level_up_event(t.substr(34));
    if (t.starts_with("Quest accepted: ")) {
        return ChatEvent{ChatEvent::QuestAccepted{text::first_chars(t.substr(16), k_quest_name_chars)}};
    }
    if (std::optional<ChatEvent> money = money_event(t)) return money;
    if (t.starts_with("You receive loot: ") || t.starts_with("You receive item: ")) {
        return ChatEvent{ChatEvent::ItemLoot{loot_count(t.substr(18))}};
    }
    // Comes last because it tests only the ending, which a message with one of the openings above
    // could share.
    return quest_completed_event(t);
}

}  // namespace brimvale::leveling
