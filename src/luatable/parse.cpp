#include "luatable/parse.h"

#include "luatable/grammar.h"
#include "luatable/json_builder.h"
#include "luatable/lexer/stream.h"
#include "luatable/limits.h"

namespace brimvale::luatable {

// The three stages in one pass: tokens are read as the parser needs them and tables become
// JSON values as they close, so neither a token list nor Lua values are ever held. The
// result and the error are those of lex_lua, parse_assignments and collect_globals in turn.
std::expected<LuaGlobals, LuaParseError> parse(std::string_view text) {
    if (text.size() > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(text.size()));
    LuaTokenStream tokens(text, k_max_depth);
    JsonBuilder builder;
    detail::Grammar<LuaTokenStream, JsonBuilder> grammar(tokens, builder);
    const bool read = grammar.assignments();
    // A lexer error anywhere in the text comes first, as when the whole text is split first.
    if (const auto& lexer_error = tokens.lexer_error()) return std::unexpected(*lexer_error);
    if (!read) return std::unexpected(std::move(*grammar.error));
    return std::move(builder.globals);
}

}  // namespace brimvale::luatable
