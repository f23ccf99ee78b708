#pragma once

#include "combat/line.h"
#include "combat/tail.h"
#include "leveling/log_clock.h"
#include "leveling/session.h"
#include "snapshot/records.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brimvale::companion {

/// What the last live push that carried "xp" counted.
struct XpMemo {
    bool sent = false;
    std::int64_t sent_at_ms = 0;
    std::size_t level_ups = 0;
    std::int64_t total_xp = 0;
    std::size_t deaths = 0;
};

/// The parts of a character snapshot that the engine reads.
struct ObservedCharacter {
    std::string flavor;
    std::string realm;
    std::string name;
    /// Unix seconds.
    std::int64_t captured_at = 0;
    std::uint32_t level = 0;
    std::int64_t xp_current = 0;
    std::int64_t xp_max = 0;
    std::int64_t xp_rested = 0;
    /// The leveling record's rested experience, when the snapshot has that record.
    std::optional<std::int64_t> leveling_rested_xp;
};

/// The chat-log and leveling side of the engine.
struct LevelingTracker {
    /// Log time to system time, one per log: the two logs may be written by different clients.
    leveling::LogClock chat_clock;
    leveling::LogClock combat_clock;
    leveling::LevelingSession leveling;
    XpMemo xp_memo;
    std::optional<combat::LogTailer> chat_tailer;
    /// flavor/realm/name and name-realm of the last observed snapshot.
    std::optional<std::string> observed_key;
    std::optional<std::string> player_label;
};

/// Raises the combat clock's offset from one line read at `now_ms`.
void note_clock_offset(LevelingTracker& tracker, const combat::CombatLine& line, std::int64_t now_ms);

/// The per-line session hook: once the player's GUID is known, the player's deaths are
/// recorded and the player acting again ends the open one.
void on_combat_line(LevelingTracker& tracker, const combat::CombatLine& line,
                    const std::optional<std::string>& player_guid, std::int64_t now_ms);

/// Follows `chat_log` (a newly followed one from its end; none keeps the current one), reads its
/// new lines and applies their events to the session. Returns how many were applied. File
/// problems give 0 and are tried again next time.
std::size_t chat_tick(LevelingTracker& tracker, const std::optional<std::filesystem::path>& chat_log,
                      std::int64_t now_ms);

/// Notes the newest snapshot: another character starts the session afresh; the snapshot's
/// experience is kept unless an older snapshot already gave a newer one.
void observe_snapshot(LevelingTracker& tracker, const ObservedCharacter& character);
/// The same for the newest snapshot of the saved variables.
void observe_snapshot(LevelingTracker& tracker, const snapshot::Snapshot& snapshot);

}  // namespace brimvale::companion
