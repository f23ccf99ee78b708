#pragma once

#include "combat/pull.h"
#include "combat/summary.h"
#include "json/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::roster {

/// One death as the wipe analysis tells it.
struct WipeDeath {
    std::string name;
    /// Seconds from the pull's start, one decimal.
    double at_sec = 0;
    /// The killing blow's spell name.
    std::optional<std::string> spell;
    /// The killing blow's source name; absent also when the log wrote "nil".
    std::optional<std::string> source;
    /// "unknown", "melee", "avoidable" or "ability".
    std::string cause;
    friend bool operator==(const WipeDeath&, const WipeDeath&) = default;
};

/// The deaths of one pull: how many, the first, those from spells, and whether a healer died early.
struct WipeAnalysis {
    std::uint32_t deaths = 0;
    WipeDeath first_death;
    /// At most 5 deaths by a spell, the avoidable ones first, each part in time order.
    std::vector<WipeDeath> mechanic_deaths;
    /// When the first healer among the first half of the deaths (rounded up) died.
    std::optional<double> healer_died_at;
    friend bool operator==(const WipeAnalysis&, const WipeAnalysis&) = default;
};

/// At most this many deaths by a spell are listed.
inline constexpr std::size_t k_max_mechanic_deaths = 5;

/// "unknown" without a killing blow, "melee" for a swing, "avoidable" for a spell id in
/// `avoidable`, else "ability".
[[nodiscard]] std::string_view death_cause(const std::optional<combat::KillingBlow>& killing_blow,
                                           const combat::TextSet& avoidable);

/// The analysis of a pull's deaths; absent exactly when there were none. `healers` are the
/// names of the group's healers, compared byte for byte.
[[nodiscard]] std::optional<WipeAnalysis> build_wipe_analysis(std::span<const combat::DeathRow> deaths,
                                                              const combat::TextSet& avoidable,
                                                              std::span<const std::string> healers);

/// Compact JSON in the field order "n", "at", "spell", "src", "cause"; absent keys left out.
void write_wipe_death(std::string& out, const WipeDeath& death);
/// Compact JSON in the field order "deaths", "firstDeath", "mechanicDeaths", "healerDiedAt";
/// null when absent.
void write_wipe_analysis(std::string& out, const std::optional<WipeAnalysis>& analysis);

[[nodiscard]] json::Value wipe_death_to_value(const WipeDeath& death);
/// The same keys as the text form; null when absent.
[[nodiscard]] json::Value wipe_analysis_to_value(const std::optional<WipeAnalysis>& analysis);

}  // namespace brimvale::roster
