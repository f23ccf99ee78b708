/*
 * Checks how LogDater gives years to log lines whose dates have none. The dater carries state from
 * line to line: the caller's reference time dates the first line, and after that the last line
 * that read does, so lines must be fed in log order.
 */
#include "combat/dater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::combat {
namespace {

TEST(LogDater, EachYearlessDateTakesTheYearNearestTheLineBefore) {
    struct Case {
        std::string what;
        std::int64_t reference_ms;
        std::vector<std::string> times;
        // The same times with their years written; empty for a line that does not read.
        std::vector<std::string> dated;
    };
    // Almost exactly midway between two New Years, so seconds decide. 12/31 23:59:50 is 20 seconds
    // nearer in 2027 than in 2026, but 1/1 00:00:30 alone would be nearer in 2027 than in 2028.
    // Only the line before puts it in 2028.
    constexpr std::int64_t k_july_2_2027 = 1'814'529'600'000;   // noon UTC
    constexpr std::int64_t k_new_year_2028 = 1'830'297'635'000;  // 00:00:35 UTC
    const Case cases[] = {
        {"New Year read half a year later",
         k_july_2_2027,
         {"12/31 23:59:50.000", "1/1 00:00:30.000"},
         {"12/31/2027 23:59:50.000", "1/1/2028 00:00:30.000"}},
        {"New Year read as it is written",
         k_new_year_2028,
         {"12/31 23:59:50.000", "1/1 00:00:30.000"},
         {"12/31/2027 23:59:50.000", "1/1/2028 00:00:30.000"}},
        {"a written year carries on, past a line that does not read",
         k_july_2_2027,
         {"12/31/2030 23:59:50.000", "1/1 00:00", "1/1 00:00:30.000", "3/1 10:00:00.000"},
         {"12/31/2030 23:59:50.000", "", "1/1/2031 00:00:30.000", "3/1/2031 10:00:00.000"}},
        {"months of one log, the first dated by the reference",
         k_july_2_2027,
         {"6/1 12:00:00.000", "10/15 12:00:00.000", "2/28 12:00:00.000"},
         {"6/1/2027 12:00:00.000", "10/15/2027 12:00:00.000", "2/28/2028 12:00:00.000"}},
    };
    for (const Case& c : cases) {
        // Each line parsed, and each read into one line kept throughout.
        LogDater dater;
        // A second dater, because parse and read each move the carried year on; sharing one would
        // let either call date the line for the other.
        LogDater reading_dater;
        CombatLine kept;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            const std::string text = c.times[i] + "  SPELL_CAST_SUCCESS,x";
            const auto line = dater.parse(text, c.reference_ms);
            const auto expected = c.dated[i].empty() ? std::nullopt : parse_log_timestamp(c.dated[i]);
            EXPECT_EQ(line ? std::optional(line->at_ms()) : std::nullopt, expected) << c.what << ": " << c.times[i];
            const bool read = reading_dater.read(text, c.reference_ms, kept);
            EXPECT_EQ(read ? std::optional(kept.at_ms()) : std::nullopt, expected) << c.what << ": " << c.times[i];
        }
    }
}

}  // namespace
}  // namespace brimvale::combat
