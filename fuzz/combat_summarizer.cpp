// The pull summarizer over a log: every kept pull's report is written, its text reads as JSON
// equal to the report's JSON value, and its length is the one that the fitting measured.

#include "check.h"
#include "lines.h"

#include "combat/dater.h"
#include "combat/report.h"
#include "combat/summarizer.h"
#include "json/parse.h"

#include <vector>

namespace {

using namespace brimvale;

// 2026-12-17 00:00:00 UTC: the first year-less line is read near it.
constexpr std::int64_t k_now_ms = 1'797'465'600'000;

void check_reports(const std::vector<combat::PullSummary>& closed) {
    for (const combat::PullSummary& summary : closed) {
        for (const auto fallback : {std::optional<std::string_view>{}, std::optional<std::string_view>{"Someone"}}) {
            const combat::PullReport report = combat::build_pull_report(summary, fallback);
            const std::string text = combat::pull_report_text(report);
            fuzz::check(combat::pull_report_json_len(report) == text.size(), "the measured length is the text's");
            const auto read = json::parse(text);
            if (!read) fuzz::check_equal(read.error().to_string(), text, "the report's text reads as JSON");
            const auto value = combat::pull_report_to_value(report);
            if (!value) fuzz::check_equal(value.error(), text, "the report has a JSON value");
            fuzz::check(*read == *value, "the text and the value agree");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    combat::PullSummarizer summarizer;
    combat::LogDater dater;
    for (const std::string& line : fuzz::log_lines(text)) {
        const auto parsed = dater.parse(line, k_now_ms);
        if (parsed) check_reports(summarizer.feed_line(*parsed));
    }
    check_reports(summarizer.flush());
    return 0;
}
