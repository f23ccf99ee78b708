#include "luatable/parse.h"

#include "luatable/lexer/scan.h"
#include "luatable/limits.h"
#include "luatable/parser.h"

namespace brimvale::luatable {

std::expected<LuaGlobals, LuaParseError> parse(std::string_view text) {
    if (text.size() > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(text.size()));
    auto tokens = lex_lua(text);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    auto assignments = parse_assignments(LuaParser(std::move(*tokens), k_max_depth));
    if (!assignments) return std::unexpected(std::move(assignments.error()));
    return collect_globals(std::move(*assignments));
}

}  // namespace brimvale::luatable
