/*
 * Measures a snapshot's list sizes and text lengths against fixed limits and stops at the first
 * one exceeded. The bool helpers only answer whether something fits; the functions returning
 * Result turn a no into the message the caller gets. List counts are tested before the texts
 * inside those lists, so the text loops run only over lists already known to be within bounds. No
 * state is kept between calls, and the order of the tests decides which message wins.
 */
#include "snapshot/validate.h"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace brimvale::snapshot {

namespace {

using Result = std::expected<void, std::string>;

// Shared by name and realm. The unit is bytes, so 64 ASCII letters or 32 two-byte letters fill it.
constexpr std::size_t k_max_name_bytes = 64;
constexpr std::size_t k_max_flavor_bytes = 32;
constexpr std::uint32_t k_max_level = 100;
constexpr std::size_t k_max_known_spells = 300;
constexpr std::size_t k_max_future_spells = 100;
constexpr std::size_t k_max_rotation_spells = 40;
constexpr std::size_t k_max_runs = 60;

bool fits(const std::string& text, std::size_t limit) { return text.size() <= limit; }

// An absent text fits any limit, so callers can pass optional and plain fields alike.
bool fits(const std::optional<std::string>& text, std::size_t limit) { return !text || text->size() <= limit; }

// Works for any element type with a name that one of the fits overloads takes; an empty list
// passes.
template <typename T>
bool all_fit(const std::vector<T>& items, std::size_t limit) {
    for (const T& item : items) {
        if (!fits(item.name, limit)) return false;
    }
    return true;
}

struct ListCount {
    std::string_view name;
    std::size_t count;
    std::size_t limit;
};

Result check_counts(const Snapshot& s) {
    // An absent optional part counts as 0 and passes. Rows are tested from the top, so 51 quests
    // in the log give "questLog has 51 entries (max 50)" even if bags is over too. read_character
    // removes repeated quest ids before validating, so there completedQuests counts distinct ids.
    const ListCount counts[] = {
        {"completedQuests", s.completed_quests.size(), 30000},
        {"questLog", s.quest_log.size(), 50},
        {"professions", s.professions.size(), 40},
        {"reputations", s.reputations.size(), 300},
        {"bags", s.bags.size(), 600},
        {"flightPaths", s.flight_paths.size(), 300},
        {"gear", s.gear.size(), 19},
        {"actionBars.slots", s.action_bars ? s.action_bars->slots.size() : 0, 96},
        {"spells", s.spells.size(), 300},
        {"xpHistory", s.xp_history.size(), 120},
        {"leveling.heirlooms", s.leveling ? s.leveling->heirlooms.size() : 0, 19},
    };
    for (const ListCount& c : counts) {
        if (c.count > c.limit) return std::unexpected(fmt::format("{} has {} entries (max {})", c.name, c.count, c.limit));
    }
    return {};
}

// Objectives are counted here because the limit holds per quest: 20 pass, 21 fail. A quest without
// a waypoint skips the last test.
bool quest_fits(const Quest& q) {
    if (!fits(q.title, 200) || q.objectives.size() > 20) return false;
    for (const Objective& o : q.objectives) {
        if (!fits(o.text, 200)) return false;
    }
    if (!fits(q.excerpt, 200) || !fits(q.zone, 100)) return false;
    return !q.waypoint || (fits(q.waypoint->zone, 100) && fits(q.waypoint->text, 100));
}

// The number of slots is already bounded by check_counts, which must run first.
bool action_bars_fit(const ActionBars& bars) {
    if (bars.bar_addons.size() > 8) return false;
    for (const ActionSlot& slot : bars.slots) {
        if (!fits(slot.bar, 16) || !fits(slot.type, 16) || !fits(slot.name, 100)) return false;
        if (!fits(slot.key, 32) || !fits(slot.key2, 32)) return false;
    }
    return true;
}

bool texts_fit(const Snapshot& s) {
    for (const Quest& q : s.quest_log) {
        if (!quest_fits(q)) return false;
    }
    for (const GearItem& g : s.gear) {
        if (!fits(g.slot, 16) || !fits(g.name, 200)) return false;
    }
    if (s.action_bars && !action_bars_fit(*s.action_bars)) return false;
    return all_fit(s.spells, 100);
}

bool spellbook_texts_fit(const Spellbook& book) {
    if (book.talents && (!fits(book.talents->loadout, 60) || !fits(book.talents->hero_tree, 60))) return false;
    return all_fit(book.known, 100) && all_fit(book.future, 100) && fits(book.spec_name, 40);
}

// Either list over its limit fails, and the message gives both: 301 known and 20 future spells
// read "spellbook has 301/20 entries (max 300/100)".
Result check_spellbook(const Spellbook& book) {
    if (book.known.size() > k_max_known_spells || book.future.size() > k_max_future_spells) {
        return std::unexpected(fmt::format("spellbook has {}/{} entries (max {}/{})", book.known.size(),
                                           book.future.size(), k_max_known_spells, k_max_future_spells));
    }
    if (!spellbook_texts_fit(book)) return std::unexpected(std::string("spellbook text too long"));
    return {};
}

Result check_assisted(const Assisted& assisted) {
    if (assisted.rotation.size() > k_max_rotation_spells || assisted.usage.size() > k_max_runs) {
        return std::unexpected(fmt::format("assisted has {} rotation spells / {} runs (max {}/{})",
                                           assisted.rotation.size(), assisted.usage.size(), k_max_rotation_spells,
                                           k_max_runs));
    }
    if (!fits(assisted.reason, 120) || !all_fit(assisted.rotation, 100)) {
        return std::unexpected(std::string("assisted text too long"));
    }
    return {};
}

}  // namespace

Result validate_snapshot(const Snapshot& s) {
    const Character& c = s.character;
    if (c.name.empty() || c.realm.empty()) return std::unexpected(std::string("character name and realm are required"));
    if (!fits(c.name, k_max_name_bytes) || !fits(c.realm, k_max_name_bytes) || !fits(s.flavor, k_max_flavor_bytes)) {
        return std::unexpected(std::string("character name, realm or flavor too long"));
    }
    // Both ends are allowed: 1 and 100 pass, 0 and 101 are refused.
    if (c.level < 1 || c.level > k_max_level) return std::unexpected(fmt::format("level {} out of range", c.level));
    if (auto ok = check_counts(s); !ok) return ok;
    if (!texts_fit(s)) return std::unexpected(std::string("quest, gear, action bar or spell text too long"));
    if (s.spellbook) {
        if (auto ok = check_spellbook(*s.spellbook); !ok) return ok;
    }
    // This returns whatever the outcome, so a test added below it would be skipped for snapshots
    // that have this part.
    if (s.assisted) return check_assisted(*s.assisted);
    return {};
}

}  // namespace brimvale::snapshot
