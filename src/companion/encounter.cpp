#include "companion/encounter.h"

#include "client/upload.h"
#include "companion/engine.h"
#include "companion/outbox.h"
#include "json/write.h"
#include "roster/report.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace brimvale::companion {

std::string describe_pull(const combat::PullReport& report) {
    // Whole seconds first, so that 119.6 s reads 2:00 rather than 1:60.
    const double seconds = std::round(std::max(report.duration_sec, 0.0));
    const auto total = seconds < 9.2e18 ? static_cast<std::int64_t>(seconds) : std::int64_t{0};
    return fmt::format("pull {} vs {} {}:{:02}", report.pull_number, report.encounter, total / 60, total % 60);
}

std::optional<EncounterBody> build_encounter_body(const CompanionAgent& agent, const combat::PullSummary& summary,
                                                  const std::optional<std::string>& label) {
    const auto fallback = label ? std::optional<std::string_view>(*label) : std::nullopt;
    combat::PullReport report = combat::build_pull_report(summary, fallback);
    auto value = combat::pull_report_to_value(report);
    if (!value) return std::nullopt;
    if (auto group = roster::build_group_report(summary, agent.analyzer, nullptr, combat::TextSet{})) {
        (*value)["group"] = roster::group_report_to_value(*group);
    }
    std::string body = json::write_compact(*value, json::FloatStyle::BareExponent);
    return EncounterBody{std::move(report), std::move(body)};
}

void upload_pull(CompanionAgent& agent, const combat::PullSummary& summary, const std::optional<std::string>& label,
                 const UploadTarget& target) {
    auto built = build_encounter_body(agent, summary, label);
    if (!built) return;
    const std::string description = describe_pull(built->report);
    const std::string& pull_id = built->report.pull_id;
    // The copy is a local record of what was sent; a failed write does not stop the upload.
    (void)write_outbox_copy(target.outbox, "encounter", pull_id, built->body, target.now);

    const auto outcome = client::upload_json(target.client, "/api/companion/encounters", target.token, built->body,
                                             k_encounter_body_cap);
    if (!outcome) {
        target.output.err(fmt::format("[combat] {} upload failed: {}\n", description, outcome.error().to_string()));
        return;
    }
    using Kind = client::UploadOutcome::Kind;
    if (outcome->kind != Kind::Stored && outcome->kind != Kind::Unchanged) {
        target.output.err(fmt::format("[combat] {} not stored: {}\n", description, outcome->to_string()));
        return;
    }
    target.output.out(fmt::format("[combat] {} uploaded ({} bytes)\n", description, built->body.size()));
    share_raw_log(agent.pending_raw_logs, agent.raw_capture, target, description, pull_id);
}

}  // namespace brimvale::companion
