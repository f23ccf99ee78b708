#pragma once

#include <cstddef>
#include <string>

#include "json/value.h"

namespace brimvale::snapshot::bench {

/// One character entry that passes validation, about `quests` completed quests large, with
/// every list and record filled; `seed` varies the names and numbers.
[[nodiscard]] json::Value generate_character(unsigned seed, std::size_t quests);

/// A saved-variables text of at least `bytes` bytes in the game's own layout (tab indents,
/// ["key"] = value, "-- [n]" index comments, CR LF), holding `BrimvaleDB` with many characters.
[[nodiscard]] std::string generate_saved_variables(std::size_t bytes);

}  // namespace brimvale::snapshot::bench
