#pragma once

#include <cstddef>
#include <string>

namespace brimvale::combat::bench {

/// A deterministic combat log of about `bytes` bytes: a five-player group doing trash pulls,
/// boss encounters (kills and wipes) and dummy practice with idle stretches between them.
/// Lines are 250 to 400 bytes for most events, with quoted names holding commas and escaped
/// quotes, and long bracketed COMBATANT_INFO lines at encounter starts.
[[nodiscard]] std::string generate_log(std::size_t bytes);

}  // namespace brimvale::combat::bench
