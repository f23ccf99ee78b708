#pragma once

#include "combat/pull.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::roster {

/// A party or raid player seen in the log.
struct RosterMember {
    std::string guid;
    std::optional<std::int64_t> spec_id;
    /// Empty until a unit event names the member.
    std::string name;
    /// `k_not_seen_since_step_back` after the log's clock stepped back, until seen again.
    std::int64_t last_seen_ms = 0;
    bool in_raid = false;
    friend bool operator==(const RosterMember&, const RosterMember&) = default;
};

/// Damage taken by one unit within one whole epoch second.
struct DamageSecond {
    std::int64_t second = 0;
    double amount = 0;
};

struct PlayerPosition {
    double x = 0;
    double y = 0;
    std::int64_t ui_map_id = 0;
    std::int64_t observed_at_ms = 0;
    friend bool operator==(const PlayerPosition&, const PlayerPosition&) = default;
};

struct ZoneInfo {
    std::string name;
    std::int64_t instance_id = 0;
    std::int64_t difficulty_id = 0;
    friend bool operator==(const ZoneInfo&, const ZoneInfo&) = default;
};

struct MapInfo {
    std::string name;
    std::int64_t ui_map_id = 0;
    friend bool operator==(const MapInfo&, const MapInfo&) = default;
};

/// One row of `GroupAnalyzer::damage_taken_in_window`.
struct DamageTakenTotal {
    std::string name;
    double total = 0;
    friend bool operator==(const DamageTakenTotal&, const DamageTakenTotal&) = default;
};

/// The `last_seen_ms` of a member not seen since the log's clock last stepped back.
inline constexpr std::int64_t k_not_seen_since_step_back = std::numeric_limits<std::int64_t>::min();
/// How long a member stays active after it was last seen, in log milliseconds.
inline constexpr std::int64_t k_member_active_ms = 600'000;
/// How many seconds behind its newest entry a damage queue keeps.
inline constexpr std::int64_t k_damage_history_secs = 1800;

/// The running picture of the player's group, learnt from the combat log line by line. Every
/// time is a log time; "now" is the time of the newest line. Nothing is ever removed from the
/// roster. A line whose time steps back (`combat::clock_stepped_back`) starts the windows afresh:
/// no member is active and no damage taken is kept from before it. Owned by one thread.
class GroupAnalyzer {
public:
    using Members = std::map<std::string, RosterMember, std::less<>>;

    /// Parses one raw log line (without its line end) and feeds it; a line that does not parse
    /// is ignored.
    void feed_line(std::string_view text);
    /// Feeds the fields of one parsed line (field 0 the event name) and its time. Never fails.
    void on_line(std::span<const std::string_view> fields, std::int64_t at_ms);

    [[nodiscard]] const RosterMember* member_by_guid(std::string_view guid) const;
    /// Named members seen within the last 600000 ms of log time, the player excluded, in GUID order.
    [[nodiscard]] std::vector<const RosterMember*> active_members() const;
    /// "raid" when an active member is in a raid, "solo" without active members, else "party".
    [[nodiscard]] std::string_view group_kind() const;
    /// Damage taken per tracked unit over the whole seconds from `from_ms` to `to_ms`, both
    /// included: a row per unit with a positive total, largest first, equal totals by GUID.
    [[nodiscard]] std::vector<DamageTakenTotal> damage_taken_in_window(std::int64_t from_ms, std::int64_t to_ms) const;

    [[nodiscard]] const std::optional<std::string>& my_guid() const { return m_my_guid; }
    [[nodiscard]] const std::optional<std::string>& my_name() const { return m_my_name; }
    [[nodiscard]] std::optional<std::int64_t> my_spec_id() const { return m_my_spec_id; }
    /// Every member ever seen, by GUID; may hold an entry for the player (see `my_guid`).
    [[nodiscard]] const Members& members() const { return m_members; }
    [[nodiscard]] const std::optional<ZoneInfo>& zone() const { return m_zone; }
    [[nodiscard]] const std::optional<MapInfo>& map() const { return m_map; }
    [[nodiscard]] const std::optional<PlayerPosition>& position() const { return m_position; }
    [[nodiscard]] bool encounter_open() const { return m_encounter_open; }
    [[nodiscard]] std::optional<std::int64_t> last_line_ms() const { return m_last_line_ms; }
    [[nodiscard]] std::optional<std::int64_t> last_engaged_ms() const { return m_last_engaged_ms; }
    [[nodiscard]] const std::optional<std::string>& build_version() const { return m_build_version; }
    [[nodiscard]] std::optional<bool> advanced_logging() const { return m_advanced_logging; }

private:
    using DamageQueues = combat::TextMap<std::deque<DamageSecond>>;

    /// Handles the events that carry no units; false for every other event.
    bool on_special_event(std::span<const std::string_view> fields, std::int64_t at_ms);
    void restart_windows();
    void on_combatant_info(std::span<const std::string_view> fields, std::int64_t at_ms);
    void on_unit(std::string_view guid, std::string_view name, std::string_view flags_text, std::int64_t at_ms);
    void update_position(std::span<const std::string_view> fields, std::int64_t at_ms);
    void add_damage_taken(std::span<const std::string_view> fields, std::int64_t at_ms);
    void fill_in_name(std::span<const std::string_view> fields);
    [[nodiscard]] bool is_me(std::string_view guid) const { return m_my_guid && *m_my_guid == guid; }
    /// The spec id of a COMBATANT_INFO line: the field that the build version prefers, else the other one.
    [[nodiscard]] std::optional<std::int64_t> combatant_spec(std::span<const std::string_view> fields) const;

    std::optional<std::string> m_my_guid;
    std::optional<std::string> m_my_name;
    std::optional<std::int64_t> m_my_spec_id;
    Members m_members;
    std::optional<ZoneInfo> m_zone;
    std::optional<MapInfo> m_map;
    std::optional<PlayerPosition> m_position;
    bool m_encounter_open = false;
    std::optional<std::int64_t> m_last_line_ms;
    std::optional<std::int64_t> m_last_engaged_ms;
    std::optional<std::string> m_build_version;
    std::optional<bool> m_advanced_logging;
    DamageQueues m_damage_taken;
};

}  // namespace brimvale::roster
