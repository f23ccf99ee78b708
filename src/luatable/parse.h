#pragma once

#include <expected>
#include <string_view>

#include "luatable/error.h"
#include "luatable/to_json.h"

namespace brimvale::luatable {

/// Reads a whole saved-variables text into its globals: `FileTooLarge` (before any reading)
/// for a text longer than `k_max_text_bytes`, else `lex_lua`, `parse_assignments` with the
/// depth limit `k_max_depth`, and `collect_globals`, returning the first error unchanged.
[[nodiscard]] std::expected<LuaGlobals, LuaParseError> parse(std::string_view text);

}  // namespace brimvale::luatable
