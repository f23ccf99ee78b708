#pragma once

#include "json/value.h"
#include "leveling/classify.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::leveling {

enum class XpBucket { Quest = 0, Kill = 1, Exploration = 2, Dungeon = 3, Other = 4 };

/// The player's experience as a character snapshot reported it.
struct XpSnapshot {
    std::uint32_t level = 0;
    std::int64_t current = 0;
    std::int64_t max = 0;
    std::int64_t rested = 0;
    std::int64_t captured_ms = 0;
};

struct XpEntry {
    std::int64_t at_ms = 0;
    std::int64_t xp = 0;
    std::int64_t rested = 0;
    XpBucket bucket = XpBucket::Other;
};

struct LevelUpEntry {
    std::uint32_t level = 0;
    std::int64_t at_ms = 0;
    friend bool operator==(const LevelUpEntry&, const LevelUpEntry&) = default;
};

struct DeathRecord {
    std::int64_t died_ms = 0;
    /// When the player acted again; unset while the death is open.
    std::optional<std::int64_t> alive_ms;
};

/// Progress since the session began, fed with chat events and the player's deaths. Times are
/// epoch milliseconds already corrected by a `LogClock`. The engine writes `snapshot` and
/// `in_instance` itself.
struct LevelingSession {
    static constexpr std::int64_t k_xp_history_ms = 21'600'000;
    static constexpr std::size_t k_max_level_ups = 50;
    static constexpr std::size_t k_recent_quests = 5;

    std::optional<std::int64_t> first_event_ms;
    std::optional<XpSnapshot> snapshot;
    /// The greatest time of an applied event; deaths do not count.
    std::optional<std::int64_t> last_event_ms;
    /// Six hours of experience, oldest first.
    std::deque<XpEntry> xp_events;
    /// The newest level-ups, oldest first.
    std::deque<LevelUpEntry> level_ups;
    /// The names of the last completed quests, oldest first.
    std::deque<std::string> recent_completed;
    std::vector<DeathRecord> deaths;
    std::int64_t total_xp = 0;
    std::array<std::int64_t, 5> by_source{};
    std::int64_t rested_bonus_xp = 0;
    std::int64_t money_copper = 0;
    std::uint32_t quests_accepted = 0;
    std::uint32_t quests_completed = 0;
    std::uint32_t loot_items = 0;
    /// Kill and other experience counts as dungeon experience while set.
    bool in_instance = false;

    /// Folds one event in; counters wrap rather than overflow.
    void apply(std::int64_t at_ms, ChatEvent event);
    /// Records a death of the player, open until `mark_alive`.
    void record_death(std::int64_t at_ms);
    /// Closes the last death when it is open and `at_ms` lies after it.
    void mark_alive(std::int64_t at_ms);

private:
    void apply_xp(std::int64_t at_ms, const ChatEvent::Xp& xp);
};

struct PerHour {
    std::optional<std::int64_t> session;
    std::optional<std::int64_t> last10m;
    std::optional<std::int64_t> last30m;
    std::optional<std::int64_t> last60m;
    friend bool operator==(const PerHour&, const PerHour&) = default;
};

struct SessionReport {
    std::uint32_t schema_version = 1;
    std::string source = "chat-log";
    std::int64_t session_start_ms = 0;
    std::int64_t updated_ms = 0;
    std::optional<std::int64_t> last_event_ms;
    std::int64_t total_xp = 0;
    PerHour per_hour;
    std::array<std::int64_t, 5> by_source{};
    std::int64_t rested_bonus_xp = 0;
    std::optional<std::int64_t> rested_remaining;
    std::optional<std::uint32_t> level;
    std::optional<std::int64_t> xp_to_level;
    std::optional<std::int64_t> time_to_level_sec;
    /// At most 10, newest first.
    std::vector<LevelUpEntry> level_ups;
    std::uint64_t death_count = 0;
    std::int64_t time_lost_sec = 0;
    std::uint32_t quests_accepted = 0;
    std::uint32_t quests_completed = 0;
    /// Oldest first.
    std::vector<std::string> recent_quests;
    std::int64_t money_copper = 0;
    std::uint32_t loot_items = 0;
};

/// The session as of `now_ms`; no value before its first event or death.
[[nodiscard]] std::optional<SessionReport> session_report(const LevelingSession& session, std::int64_t now_ms);

/// The report as the JSON object sent under "xp": every key always present, none as null.
[[nodiscard]] json::Value session_report_to_value(const SessionReport& report);

}  // namespace brimvale::leveling
