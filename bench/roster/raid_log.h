#pragma once

#include <cstddef>
#include <string>

namespace brimvale::roster::bench {

/// A deterministic combat log of about `bytes` bytes from a 20-player raid: boss encounters
/// (kills and wipes, with deaths) and trash pulls with idle stretches between them, every
/// damage and heal line carrying the advanced-logging block, and COMBATANT_INFO for the whole
/// raid at each encounter start.
[[nodiscard]] std::string generate_raid_log(std::size_t bytes);

}  // namespace brimvale::roster::bench
