/*
 * Turns a finished pull into a JSON body, sends it and decides what becomes of it. `upload_pull`
 * writes the outbox copy and sends the body; `judge` sorts the reply into stored, passing or
 * refused, and that verdict drives the rest: a stored pull's raw log is shared, a passing failure
 * goes into `agent.retry`, a refusal ends there. `retry_waiting_pulls` later reads the queued
 * copies from disk and puts them through the same sending and judging. The wait belongs to the
 * queue as a whole, not to a single pull.
 */
#include "companion/encounter.h"

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "client/upload.h"
#include "companion/engine.h"
#include "companion/outbox.h"
#include "json/parse.h"
#include "json/write.h"
#include "roster/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brimvale::companion {
namespace {

std::string describe(std::uint64_t pull_number, std::string_view encounter, double duration_sec) {
    // Whole seconds first, so that 119.6 s reads 2:00 rather than 1:60.
    const double seconds = std::round(std::max(duration_sec, 0.0));
    // Converting a double beyond the 64-bit range is undefined, so anything from 9.2e18 up becomes
    // 0, and so does NaN, for which the comparison is false. A duration of 125.4 gives 125 and
    // reads 2:05; a negative one reads 0:00.
    const auto total = seconds < 9.2e18 ? static_cast<std::int64_t>(seconds) : std::int64_t{0};
    return fmt::format("pull {} vs {} {}:{:02}", pull_number, encounter, total / 60, total % 60);
}

/// What one upload came to, in the words the lines use.
struct Attempt {
    // Passing means a later try may succeed, Refused means the pull is given up. Stored is the
    // default, so the empty result in `judge` stands for success.
    enum class Verdict { Stored, Passing, Refused };
    Verdict verdict = Verdict::Stored;
    /// "network error: ...", "rate limited", "server error 503 (unavailable)",
    /// "refused by the server: too large (413)".
    std::string words;
    /// No reply came at all.
    bool transport = false;
    /// What the server asked to wait, for a rate limit.
    std::chrono::seconds retry_after{0};
};

// "too_large" reads "too large".
std::string code_words(std::string_view message) {
    // Skips everything up to the first space, so "413 too_large" gives "too large"; a message
    // without a space is used whole.
    const auto space = message.find(' ');
    std::string code(space == std::string_view::npos ? message : message.substr(space + 1));
    std::ranges::replace(code, '_', ' ');
    return code;
}

Attempt judge(const client::UploadOutcome& outcome) {
    using Kind = client::UploadOutcome::Kind;
    using Verdict = Attempt::Verdict;
    switch (outcome.kind) {
    case Kind::Stored:
    case Kind::Unchanged: return {};
    case Kind::Unauthorized: return {Verdict::Refused, "the server refused the token (revoked?)"};
    case Kind::RateLimited: {
        // Capped while still unsigned: a huge number from the server could otherwise turn negative
        // in the signed seconds, and no request can ask for more than `k_retry_longest_wait`.
        const auto asked = std::min<std::uint64_t>(outcome.retry_after, k_retry_longest_wait.count());
        return {Verdict::Passing, "rate limited", false, std::chrono::seconds(asked)};
    }
    // Only a rejection gets past the switch, and its status decides: 500 and above is worth
    // another try, 0 is reported as a body too large to send, and the others are final.
    case Kind::Rejected: break;
    }
    if (outcome.status >= 500) {
        return {Verdict::Passing, fmt::format("server error {} ({})", outcome.status, code_words(outcome.message))};
    }
    if (outcome.status == 0) return {Verdict::Refused, fmt::format("too large to send: {}", outcome.message)};
    return {Verdict::Refused,
            fmt::format("refused by the server: {} ({})", code_words(outcome.message), outcome.status)};
}

Attempt send(const UploadTarget& target, std::string_view body) {
    const auto outcome = client::upload_json(target.client, "/api/companion/encounters", target.token, body,
                                             k_encounter_body_cap);
    // Without a reply there is no status to judge, so the failure always counts as passing. The
    // last field makes `failure_line` say "upload failed" instead of "not stored".
    if (!outcome) return {Attempt::Verdict::Passing, outcome.error().to_string(), true};
    return judge(*outcome);
}

/// Records what became of a pull's outbox copy; the record only decides what the window lists.
void note_outcome(const UploadTarget& target, std::string_view copy_name, std::string_view description,
                  const Attempt& attempt) {
    // A passing failure is recorded as failed as well; a later try records its own result under
    // the same copy name.
    const bool stored = attempt.verdict == Attempt::Verdict::Stored;
    (void)record_upload_outcome(target.outbox, {std::string(copy_name), stored ? UploadResult::Stored : UploadResult::Failed,
                                                stored ? std::string() : fmt::format("{}: {}", description, attempt.words)});
}

// Has no line end, so that a caller can add the wait or the reason for not queueing.
std::string failure_line(std::string_view description, const Attempt& attempt) {
    return fmt::format("[combat] {} {}: {}", description, attempt.transport ? "upload failed" : "not stored",
                       attempt.words);
}

void print_dropped(const UploadTarget& target, std::string_view description, std::string_view why) {
    target.output.err(fmt::format("[combat] {} dropped from the retry queue: {}\n", description, why));
}

// A new pull whose upload may succeed later: its body goes into the retry queue.
void queue_pull(CompanionAgent& agent, const UploadTarget& target, std::chrono::steady_clock::time_point now,
                const EncounterBody& built, std::string description, const Attempt& attempt) {
    // Made from the same kind, pull id and time as the copy in `upload_pull`, so that the outcome
    // of a later try is recorded under the name the first one used.
    const std::string name = outbox_copy_name("encounter", built.report.pull_id, target.now);
    auto dropped = agent.retry.add(target.outbox, name, built.report.pull_id, description, built.body,
                                   unix_ms(target.now));
    if (!dropped) {
        target.output.err(fmt::format("{}; not kept for a retry: {}\n", failure_line(description, attempt),
                                      dropped.error()));
        return;
    }
    // `retry_after` is zero unless the server set a rate limit, so other failures ask for no
    // particular wait.
    const auto wait = agent.retry.hold(now, attempt.retry_after);
    target.output.err(fmt::format("{}, retrying in {}\n", failure_line(description, attempt), describe_wait(wait)));
    // Adding a pull to a full queue can push out others; each of them is named, since it will not
    // be sent again.
    for (const WaitingPull& pull : *dropped) {
        print_dropped(target, pull.description, fmt::format("{} newer pulls are waiting", k_retry_max_pulls));
    }
}

void drop_expired(RetryQueue& queue, const UploadTarget& target) {
    const std::int64_t oldest_kept = unix_ms(target.now) - std::chrono::milliseconds(k_retry_max_age).count();
    // Age is measured on the wall clock, because a queued pull can come from an earlier run, where
    // steady clock values mean nothing. The loop stops at the first pull young enough and so
    // relies on the oldest being in front.
    while (!queue.empty() && queue.front().queued_at_ms < oldest_kept) {
        print_dropped(target, queue.front().description, "not stored within 24 hours");
        queue.pop_front();
    }
}

}  // namespace

std::string describe_pull(const combat::PullReport& report) {
    return describe(report.pull_number, report.encounter, report.duration_sec);
}

std::optional<DescribedBody> describe_encounter_body(std::string_view body) {
    const auto value = json::parse(body);
    if (!value) return std::nullopt;
    const json::Value* id = value->find("pullId");
    const json::Value* number = value->find("pullNumber");
    const json::Value* encounter = value->find("encounter");
    const json::Value* duration = value->find("durationSec");
    // Each pointer is tested before its type, as a missing key gives null. The text comes from the
    // same `describe` as for a fresh pull, so both read alike in the output.
    if (!id || !id->is_string() || !number || !number->as_uint64() || !encounter || !encounter->is_string() ||
        !duration || !duration->as_number()) {
        return std::nullopt;
    }
    return DescribedBody{std::string(id->as_string()), describe(*number->as_uint64(), encounter->as_string(), *duration->as_number())};
}

std::optional<EncounterBody> build_encounter_body(const CompanionAgent& agent, const combat::PullSummary& summary,
                                                  const std::optional<std::string>& label) {
    return build_encounter_body(agent.analyzer, summary, label);
}

std::optional<EncounterBody> build_encounter_body(const roster::GroupAnalyzer& analyzer,
                                                  const combat::PullSummary& summary,
                                                  const std::optional<std::string>& label) {
    const auto fallback = label ? std::optional<std::string_view>(*label) : std::nullopt;
    combat::PullReport report = combat::build_pull_report(summary, fallback);
    auto value = combat::pull_report_to_value(report);
    if (!value) return std::nullopt;
    // The group is added before the value is written, so it counts towards the size that is sent.
    if (auto group = roster::build_group_report(summary, analyzer, nullptr, combat::TextSet{})) {
        (*value)["group"] = roster::group_report_to_value(*group);
    }
    std::string body = json::write_compact(*value, json::FloatStyle::BareExponent);
    return EncounterBody{std::move(report), std::move(body)};
}

void upload_pull(CompanionAgent& agent, const combat::PullSummary& summary, const std::optional<std::string>& label,
                 const UploadTarget& target, std::chrono::steady_clock::time_point now) {
    auto built = build_encounter_body(agent, summary, label);
    // Without a body there is nothing to copy, send or queue, so the pull ends here with no line
    // printed.
    if (!built) return;
    std::string description = describe_pull(built->report);
    // Refers into `built`, which must stay unmoved until the end of the function.
    const std::string& pull_id = built->report.pull_id;
    // The copy is a local record of what was sent; a failed write does not stop the upload.
    const auto copy = write_outbox_copy(target.outbox, "encounter", pull_id, built->body, target.now);

    const Attempt attempt = send(target, built->body);
    note_outcome(target, copy ? base::path_to_utf8(copy->filename()) : std::string(), description, attempt);
    switch (attempt.verdict) {
    case Attempt::Verdict::Stored:
        target.output.out(fmt::format("[combat] {} uploaded ({} bytes)\n", description, built->body.size()));
        // `CompanionAgent::tick` runs the retries right after its uploads, so the queue learns
        // that the service answers before it is asked whether a try is due.
        agent.retry.service_reachable();
        share_raw_log(agent.pending_raw_logs, agent.raw_capture, target, description, pull_id);
        return;
    case Attempt::Verdict::Refused: target.output.err(failure_line(description, attempt) + "\n"); return;
    // The raw log is not shared here; `retry_waiting_pulls` does that by pull id once the body is
    // stored.
    case Attempt::Verdict::Passing: queue_pull(agent, target, now, *built, std::move(description), attempt); return;
    }
}

void retry_waiting_pulls(CompanionAgent& agent, const UploadTarget& target, std::chrono::steady_clock::time_point now) {
    RetryQueue& queue = agent.retry;
    // Comes before the check for a due try, so pulls that are too old are dropped even while a
    // wait is running.
    drop_expired(queue, target);
    // Asked once for the whole run: after that the loop goes on until the queue is empty or a
    // failure may pass.
    if (!queue.due(now)) return;
    while (!queue.empty()) {
        // A copy, because the entry is removed below while its description and id are still
        // needed.
        const WaitingPull pull = queue.front();
        auto body = base::read_file(pull.copy);
        if (!body) {
            print_dropped(target, pull.description, fmt::format("cannot read {}: {}", pull.copy.string(), body.error()));
            // A copy that can't be read has no body to send, so it must not block the pulls behind
            // it.
            queue.pop_front();
            continue;
        }
        const Attempt attempt = send(target, *body);
        // The waiting copy has the name of the pull's outbox copy.
        note_outcome(target, base::path_to_utf8(pull.copy.filename()), pull.description, attempt);
        // The pull stays in front and the rest are not tried. With three waiting that come out
        // stored, refused and passing, only the third remains, with a new wait.
        if (attempt.verdict == Attempt::Verdict::Passing) {
            const auto wait = queue.back_off(now, attempt.retry_after);
            target.output.err(fmt::format("{}, retrying in {}\n", failure_line(pull.description, attempt),
                                          describe_wait(wait)));
            return;
        }
        // Stored and refused both end the waiting, so the entry goes before either is reported,
        // and a refusal moves on to the next pull.
        queue.pop_front();
        if (attempt.verdict == Attempt::Verdict::Refused) {
            target.output.err(failure_line(pull.description, attempt) + "\n");
            continue;
        }
        target.output.out(fmt::format("[combat] {} uploaded ({} bytes) from the retry queue\n", pull.description,
                                      body->size()));
        queue.service_reachable();
        share_raw_log(agent.pending_raw_logs, agent.raw_capture, target, pull.description, pull.pull_id);
    }
}

}  // namespace brimvale::companion
