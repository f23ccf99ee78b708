/*
 * Checks the text describe_pull builds from a report's pull number, encounter name and duration,
 * above all how fractional seconds become minutes and seconds.
 */
#include "companion/encounter.h"

#include <gtest/gtest.h>

namespace brimvale::companion {
namespace {

TEST(DescribePull, MinutesAndWholeSeconds) {
    const struct {
        double duration_sec;
        // The whole duration is rounded before it is split: 3600.5 becomes 3601, hence 60:01, with
        // no hours field.
        const char* expected;
    } cases[] = {
        {59.4, "pull 3 vs Boss 0:59"},
        {61.0, "pull 3 vs Boss 1:01"},
        {125.4, "pull 3 vs Boss 2:05"},
        {119.6, "pull 3 vs Boss 2:00"},  // rounds up into the next minute, never "1:60"
        {0.0, "pull 3 vs Boss 0:00"},
        {3600.5, "pull 3 vs Boss 60:01"},
    };
    for (const auto& c : cases) {
        combat::PullReport report;
        report.pull_number = 3;
        report.encounter = "Boss";
        report.duration_sec = c.duration_sec;
        EXPECT_EQ(describe_pull(report), c.expected) << c.duration_sec;
    }
}

}  // namespace
}  // namespace brimvale::companion
