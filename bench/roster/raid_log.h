#pragma once

#include <cstddef>
#include <string>

namespace brimvale::roster::bench {

/// A deterministic combat log of about `bytes` bytes from a 20-player raid: boss encounters
/// (kills and wipes, with deaths) and trash pulls with idle stretches between them, every
/// damage and heal line carrying the advanced-logging block, and COMBATANT_INFO for the whole
/// raid at each encounter start. With `steps_back`, the clock goes back by an hour that many
/// times, evenly through the log, as when session files are joined or daylight saving ends.
[[nodiscard]] std::string generate_raid_log(std::size_t bytes, int steps_back = 0);

}  // namespace brimvale::roster::bench
