#pragma once

#include "combat/report.h"
#include "combat/summary.h"
#include "companion/raw_logs.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::roster {
class GroupAnalyzer;
}

namespace brimvale::companion {

struct CompanionAgent;

/// Largest encounter body the service takes.
inline constexpr std::size_t k_encounter_body_cap = 8192;

/// "pull {number} vs {encounter} {m}:{ss}".
[[nodiscard]] std::string describe_pull(const combat::PullReport& report);

/// What an encounter body says about its pull, for a copy read back from disk.
struct DescribedBody {
    std::string pull_id;
    std::string description;
};
/// None when the body is not an encounter body.
[[nodiscard]] std::optional<DescribedBody> describe_encounter_body(std::string_view body);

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
/// The same with the group taken from `analyzer`, which has read the log up to the pull's end.
[[nodiscard]] std::optional<EncounterBody> build_encounter_body(const roster::GroupAnalyzer& analyzer,
                                                                const combat::PullSummary& summary,
                                                                const std::optional<std::string>& label);

/// Sends one finished pull: the outbox copy first, then the upload, then, when the service
/// stored it, the pull's raw log. A failure that may pass (no network, a rate limit, a server
/// error) queues the pull in the agent's retry queue; every outcome is printed in words.
void upload_pull(CompanionAgent& agent, const combat::PullSummary& summary, const std::optional<std::string>& label,
                 const UploadTarget& target, std::chrono::steady_clock::time_point now);

/// Sends the waiting pulls again, oldest first, when their try is due: pulls older than 24
/// hours are dropped first; the first failure that may pass puts the rest off with a longer
/// wait. Each outcome is printed.
void retry_waiting_pulls(CompanionAgent& agent, const UploadTarget& target,
                         std::chrono::steady_clock::time_point now);

}  // namespace brimvale::companion
