#pragma once

#include <cstdint>
#include <optional>

namespace brimvale::leveling {

/// Relates log times (the game's wall-clock time read as UTC) to real epoch milliseconds. The
/// offset only grows, and is applied in whole quarter-hours, the granularity of time zones.
class LogClock {
public:
    /// Folds in one line's log time seen at `now_ms`.
    void observe(std::int64_t log_ms, std::int64_t now_ms);
    /// The log time moved by the offset; unchanged while nothing was observed.
    [[nodiscard]] std::int64_t correct(std::int64_t log_ms) const;

    [[nodiscard]] std::optional<std::int64_t> offset_ms() const { return m_offset_ms; }

private:
    std::optional<std::int64_t> m_offset_ms;
};

}  // namespace brimvale::leveling
