#pragma once

#include "combat/pull.h"
#include "combat/summary.h"
#include "json/value.h"
#include "roster/wipe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::roster {

class GroupAnalyzer;

struct GroupInstance {
    std::string name;
    std::int64_t id = 0;
    std::int64_t difficulty = 0;
    std::optional<std::string> journal;
    friend bool operator==(const GroupInstance&, const GroupInstance&) = default;
};

/// One group member's row of a group report.
struct GroupMember {
    std::string name;
    std::optional<std::string> class_token;
    std::optional<std::string> spec;
    std::optional<std::string> role;
    /// Per second, one decimal.
    double dps = 0;
    double hps = 0;
    /// Damage taken during the pull, a whole number.
    double damage_taken = 0;
    std::uint32_t deaths = 0;
    std::uint32_t interrupts = 0;
    /// The player's own row.
    bool me = false;
    friend bool operator==(const GroupMember&, const GroupMember&) = default;
};

/// Who was in the player's group during one finished pull, and how each did.
struct GroupReport {
    std::uint32_t version = 1;
    /// "raid" or "party".
    std::string kind;
    /// Names collected for the pull, before any member is dropped.
    std::uint32_t size = 0;
    std::optional<GroupInstance> instance;
    std::string encounter;
    std::int64_t encounter_id = 0;
    std::int64_t started_at_ms = 0;
    std::vector<GroupMember> members;
    std::optional<WipeAnalysis> wipe;
    /// Members dropped to fit the size limit.
    std::uint32_t trimmed = 0;
    friend bool operator==(const GroupReport&, const GroupReport&) = default;
};

/// What a caller knows beyond the combat log about one group member.
struct GroupContextEntry {
    std::string name;
    std::optional<std::string> realm;
    std::optional<std::string> class_token;
    std::optional<std::string> role;
    std::optional<std::string> spec;
};

struct GroupContext {
    std::optional<std::string> instance_journal;
    std::vector<GroupContextEntry> roster;
};

/// The group report's compact JSON text stays within this many bytes where it can.
inline constexpr std::size_t k_group_report_max_bytes = 4096;

/// A player name split at its first "-": the character name, and the realm up to the next "-"
/// with spaces and apostrophes removed (absent without "-").
struct PlayerName {
    std::string_view base;
    std::optional<std::string> realm;
};
[[nodiscard]] PlayerName split_player_name(std::string_view name);
/// Equal base names, and equal realms when both names carry one.
[[nodiscard]] bool same_player_name(std::string_view a, std::string_view b);

/// The group report of a finished pull, fitted; absent when fewer than two names were
/// collected. `context` may be null; `avoidable` goes to the wipe analysis.
[[nodiscard]] std::optional<GroupReport> build_group_report(const combat::PullSummary& summary,
                                                            const GroupAnalyzer& analyzer,
                                                            const GroupContext* context,
                                                            const combat::TextSet& avoidable);

/// Sorts the members (the player, the dead, healers, tanks, the rest; by whole dps within each)
/// and drops members from the end, one always staying, then mechanic deaths, while the text
/// is longer than 4096 bytes. The result may still be longer.
[[nodiscard]] GroupReport fit_group_report(GroupReport report);

/// The compact JSON text, keys in field order, absent optional keys left out.
[[nodiscard]] std::string write_group_report(const GroupReport& report);
[[nodiscard]] std::size_t group_report_json_len(const GroupReport& report);

/// The same keys and values as a JSON value (keys sorted).
[[nodiscard]] json::Value group_report_to_value(const GroupReport& report);
[[nodiscard]] json::Value group_member_to_value(const GroupMember& member);
[[nodiscard]] json::Value group_instance_to_value(const std::optional<GroupInstance>& instance);

}  // namespace brimvale::roster
