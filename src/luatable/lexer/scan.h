#pragma once

#include <expected>
#include <string_view>

#include "luatable/error.h"
#include "luatable/lexer/token.h"

namespace brimvale::luatable {

/// Splits Lua data text into tokens. A leading UTF-8 byte-order mark and comments are
/// skipped; the text need not be UTF-8, since only string contents are decoded (lossily,
/// each ill-formed sequence becoming U+FFFD). Fails with the first `AtLine` error.
/// Callers bound the text to `k_max_text_bytes` (luatable/limits.h) first.
[[nodiscard]] std::expected<LuaTokenList, LuaParseError> lex_lua(std::string_view text);

}  // namespace brimvale::luatable
