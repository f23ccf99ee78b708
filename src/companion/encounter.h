#pragma once

#include "combat/report.h"
#include "combat/summary.h"
#include "companion/raw_logs.h"

#include <optional>
#include <string>

namespace brimvale::companion {

struct CompanionAgent;

/// Largest encounter body the service takes.
inline constexpr std::size_t k_encounter_body_cap = 8192;

/// "pull {number} vs {encounter} {m}:{ss}".
[[nodiscard]] std::string describe_pull(const combat::PullReport& report);

/// A pull's report and the body that is sent for it.
struct EncounterBody {
    combat::PullReport report;
    std::string body;
};

/// The pull report as a JSON object with the group report under "group" when the pull had a
/// group, written compact; none when the report cannot be written.
[[nodiscard]] std::optional<EncounterBody> build_encounter_body(const CompanionAgent& agent,
                                                                const combat::PullSummary& summary,
                                                                const std::optional<std::string>& label);

/// Sends one finished pull once: the outbox copy first, then the upload, then, when the
/// service stored it, the pull's raw log. Every outcome is printed; nothing is retried.
void upload_pull(CompanionAgent& agent, const combat::PullSummary& summary, const std::optional<std::string>& label,
                 const UploadTarget& target);

}  // namespace brimvale::companion
