#pragma once

#include "combat/summary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::combat {

/// The player's own damage rank in the voice block.
struct VoiceMe {
    std::string dps;
    /// 1-based position in the summary's damage list.
    std::uint64_t rank = 0;
    std::uint64_t of = 0;
    friend bool operator==(const VoiceMe&, const VoiceMe&) = default;
};

/// Short English lines about one pull, to be read out or shown as they are.
struct PullVoice {
    std::string pull;
    std::vector<std::string> top_dps;
    std::optional<VoiceMe> me;
    std::vector<std::string> deaths;
    std::vector<std::string> cues;
    friend bool operator==(const PullVoice&, const PullVoice&) = default;
};

/// The voice block of a pull. `player_name` finds the player's own damage row; `pull_number`
/// is named in the pull line when given.
[[nodiscard]] PullVoice build_voice(const PullSummary& summary, std::optional<std::string_view> player_name,
                                    std::optional<std::uint32_t> pull_number);

/// An amount as people read it: "999", "1k", "1.1k", "12.3k".
[[nodiscard]] std::string format_amount(double amount);
/// Seconds rounded to whole ones as "m:ss".
[[nodiscard]] std::string format_mmss(double seconds);
/// The name before its first "-" (the realm), or the whole name.
[[nodiscard]] std::string_view strip_realm(std::string_view name);
/// A float in its shortest round-trip digits, never with an exponent nor a ".0".
[[nodiscard]] std::string format_plain(double x);

}  // namespace brimvale::combat
