#pragma once

#include "combat/summary.h"
#include "combat/voice.h"
#include "json/value.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::combat {

/// Longest compact JSON text of a report that the fitting aims for.
inline constexpr std::size_t k_pull_report_limit = 2048;

/// The upload record of one kept pull.
struct PullReport {
    std::string pull_id;
    std::string encounter;
    std::int64_t encounter_id = 0;
    std::int64_t difficulty = 0;
    std::int64_t group_size = 0;
    std::int64_t started_at_ms = 0;
    std::string result;
    double duration_sec = 0;
    std::optional<double> boss_hp_pct;
    std::vector<AmountRow> dps;
    std::vector<AmountRow> hps;
    std::vector<DeathRow> deaths;
    std::vector<AvoidableRow> avoidable;
    std::vector<InterruptRow> interrupts;
    std::vector<MissedKickRow> missed_interrupts;
    std::uint32_t pull_number = 0;
    std::string pull_kind;
    std::vector<std::string> targets;
    std::optional<CoachBlock> coach;
    PullVoice voice;
    friend bool operator==(const PullReport&, const PullReport&) = default;
};

/// 32 lowercase hexadecimal digits: the first half of the SHA-256 of
/// "{encounterId}|{startedAtMs}|{difficulty}".
[[nodiscard]] std::string pull_id(const PullSummary& summary);

/// The report of a summary, its lists shortened stage by stage while its compact JSON is
/// longer than k_pull_report_limit; after the last stage it is returned as it stands.
/// `fallback_player` names the player in the voice block when the summary has no coaching block.
[[nodiscard]] PullReport build_pull_report(const PullSummary& summary, std::optional<std::string_view> fallback_player);

/// Bytes of the report's compact JSON text (keys in field order).
[[nodiscard]] std::size_t pull_report_json_len(const PullReport& report);

/// The report's compact JSON text with its keys in field order.
[[nodiscard]] std::string pull_report_text(const PullReport& report);

/// The report as a JSON value (keys held in ascending byte order); write it with the
/// BareExponent float style.
[[nodiscard]] std::expected<json::Value, std::string> pull_report_to_value(const PullReport& report);

}  // namespace brimvale::combat
