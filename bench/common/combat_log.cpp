/*
 * Formats the pieces that combat log events have in common, appending to the caller's string.
 */
#include "common/combat_log.h"

#include <fmt/format.h>

#include <iterator>

namespace brimvale::bench {

void append_log_time(std::string& out, std::int64_t ms) {
    constexpr std::int64_t k_day_ms = 86'400'000;
    const std::int64_t day = ms / k_day_ms;
    const std::int64_t in_day = ms % k_day_ms;
    // The month is fixed, so `day` must stay within 0 to 15. For example, 72,000,000 ms is day 0
    // at 20:00:00.0000.
    fmt::format_to(std::back_inserter(out), "12/{}/2026 {:02}:{:02}:{:02}.{:03}0  ", 16 + day, in_day / 3'600'000,
                   in_day / 60'000 % 60, in_day / 1000 % 60, in_day % 1000);
}

// Names are not escaped here; quotes inside them must come already escaped.
void append_unit_pair(std::string& out, const LogUnit& source, const LogUnit& dest) {
    fmt::format_to(std::back_inserter(out), "{},\"{}\",{},0x0,{},\"{}\",{},0x0", source.guid, source.name,
                   source.flags, dest.guid, dest.name, dest.flags);
}

}  // namespace brimvale::bench
