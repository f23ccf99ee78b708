/*
 * Keeps the largest difference between log time and real time, because a line seen late only makes
 * it smaller, and shifts log times back by it.
 */
#include "leveling/log_clock.h"

#include "base/number.h"
#include "base/saturating.h"

#include <algorithm>
#include <limits>

namespace brimvale::leveling {

using base::saturating_sub;

namespace {

constexpr std::int64_t k_quarter_hour_ms = 900'000;

}  // namespace

void LogClock::observe(std::int64_t log_ms, std::int64_t now_ms) {
    const std::int64_t difference = saturating_sub(log_ms, now_ms);
    m_offset_ms = m_offset_ms ? std::max(*m_offset_ms, difference) : difference;
}

std::int64_t LogClock::correct(std::int64_t log_ms) const {
    if (!m_offset_ms) return log_ms;
    // An offset of 7,190,000 ms is 7.99 quarters, which rounds to 8 and shifts by 7,200,000 ms, so
    // a small reading delay drops out.
    const std::int64_t quarters = base::round_to_int64(static_cast<double>(*m_offset_ms) / k_quarter_hour_ms);
    std::int64_t shift = 0;
    if (__builtin_mul_overflow(quarters, k_quarter_hour_ms, &shift)) {
        shift = quarters < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return saturating_sub(log_ms, shift);
}

}  // namespace brimvale::leveling
