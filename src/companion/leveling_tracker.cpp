/*
 * Feeds combat lines, chat lines and character snapshots into one leveling session. Each log has
 * its own clock in the tracker, which is first shown a line's time beside the current time and
 * then asked for the corrected time, so that events of both logs land on system time. Combat lines
 * contribute the player's deaths and return to life, chat lines the events that
 * `classify_chat_message` recognises, and snapshots the level and experience. A snapshot of
 * another character replaces the session, while the clocks and the followed chat log stay.
 */
#include "companion/leveling_tracker.h"

#include "leveling/chat.h"
#include "leveling/classify.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace brimvale::companion {

void note_clock_offset(LevelingTracker& tracker, const combat::CombatLine& line, std::int64_t now_ms) {
    tracker.combat_clock.observe(line.at_ms(), now_ms);
}

void on_combat_line(LevelingTracker& tracker, const combat::CombatLine& line,
                    const std::optional<std::string>& player_guid, std::int64_t now_ms) {
    if (!player_guid) return;
    // Observed before it is corrected, so that the line's own time already counts in the offset
    // used for it.
    tracker.combat_clock.observe(line.at_ms(), now_ms);
    const std::int64_t at_ms = tracker.combat_clock.correct(line.at_ms());
    // Field 5 names the unit that died. The size is checked first, as a short line has no such
    // field.
    if (line.event() == "UNIT_DIED" && line.size() >= 6 && line.field(5) == *player_guid) {
        tracker.leveling.record_death(at_ms);
        // A death must not reach the test below, which would take the same line as a sign of life
        // if field 1 held the player too.
        return;
    }
    if (line.size() >= 2 && line.field(1) == *player_guid) tracker.leveling.mark_alive(at_ms);
}

std::size_t chat_tick(LevelingTracker& tracker, const std::optional<std::filesystem::path>& chat_log,
                      std::int64_t now_ms) {
    if (chat_log && (!tracker.chat_tailer || tracker.chat_tailer->path() != *chat_log)) {
        auto tailer = combat::LogTailer::open(*chat_log);
        // An unreadable log leaves nothing followed; the next tick tries again.
        tracker.chat_tailer = tailer ? std::optional(std::move(*tailer)) : std::nullopt;
    }
    if (!tracker.chat_tailer) return 0;
    auto lines = tracker.chat_tailer->poll();
    if (!lines) return 0;  // a failed read is tried again by the next tick

    std::vector<leveling::ChatLine> parsed;
    parsed.reserve(lines->size());
    for (const std::string_view text : *lines) {
        // The year of a dated line is the one that puts it nearest to now, so that lines read
        // around New Year keep their own year.
        if (auto line = leveling::parse_chat_line_near(text, now_ms)) parsed.push_back(std::move(*line));
    }
    // A pass of its own: the whole batch is observed before any line is corrected, so all its
    // events are shifted by the same offset.
    for (const leveling::ChatLine& line : parsed) tracker.chat_clock.observe(line.at_ms, now_ms);

    std::size_t applied = 0;
    for (const leveling::ChatLine& line : parsed) {
        auto event = leveling::classify_chat_message(line.message);
        if (!event) continue;
        tracker.leveling.apply(tracker.chat_clock.correct(line.at_ms), std::move(*event));
        ++applied;
    }
    return applied;
}

namespace {

std::int64_t seconds_to_ms(std::int64_t seconds) {
    std::int64_t ms = 0;
    // A product that does not fit is held at the nearest limit, which keeps the comparison of
    // capture times in order.
    if (!__builtin_mul_overflow(seconds, 1000, &ms)) return ms;
    return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

void observe_snapshot(LevelingTracker& tracker, const ObservedCharacter& character) {
    std::string key = character.flavor + "/" + character.realm + "/" + character.name;
    std::string label = character.name + "-" + character.realm;
    // The first snapshot only names the character; events gathered before it stay in the session.
    if (!tracker.observed_key) {
        tracker.observed_key = std::move(key);
        tracker.player_label = std::move(label);
    } else if (*tracker.observed_key != key) {
        tracker.leveling = leveling::LevelingSession{};
        tracker.observed_key = std::move(key);
        tracker.player_label = std::move(label);
    }

    const std::int64_t captured_ms = seconds_to_ms(character.captured_at);
    const auto& held = tracker.leveling.snapshot;
    // A snapshot with an equal time is taken again; only a strictly older one is refused.
    if (held && captured_ms < held->captured_ms) return;
    leveling::XpSnapshot snapshot;
    snapshot.level = character.level;
    snapshot.current = character.xp_current;
    snapshot.max = character.xp_max;
    // The larger of the two rested values counts: 500 and 800 give 800, and without a leveling
    // record 500 stays.
    snapshot.rested = std::max(character.xp_rested, character.leveling_rested_xp.value_or(character.xp_rested));
    snapshot.captured_ms = captured_ms;
    tracker.leveling.snapshot = snapshot;
}

void observe_snapshot(LevelingTracker& tracker, const snapshot::Snapshot& snapshot) {
    ObservedCharacter character;
    character.flavor = snapshot.flavor;
    character.realm = snapshot.character.realm;
    character.name = snapshot.character.name;
    character.captured_at = snapshot.captured_at;
    character.level = snapshot.character.level;
    character.xp_current = snapshot.xp.current;
    character.xp_max = snapshot.xp.max;
    character.xp_rested = snapshot.xp.rested;
    if (snapshot.leveling) character.leveling_rested_xp = snapshot.leveling->rested_xp;
    observe_snapshot(tracker, character);
}

}  // namespace brimvale::companion
