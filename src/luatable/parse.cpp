#include "luatable/parse.h"

#include <algorithm>

#include "luatable/grammar.h"
#include "luatable/lexer/stream.h"
#include "luatable/limits.h"

namespace brimvale::luatable {
namespace {

// The three stages in one pass: tokens are read as the parser needs them and tables become
// JSON values as they close, so neither a token list nor Lua values are ever held. The
// result and the error are those of lex_lua, parse_assignments and collect_globals in turn.
template <typename Builder>
std::expected<LuaGlobals, LuaParseError> read_globals(LuaTokenStream& tokens, Builder& builder) {
    detail::Grammar<LuaTokenStream, Builder> grammar(tokens, builder);
    const bool read = grammar.assignments();
    // A lexer error anywhere in the text comes first, as when the whole text is split first.
    if (const auto& lexer_error = tokens.lexer_error()) return std::unexpected(*lexer_error);
    if (!read) return std::unexpected(std::move(*grammar.error));
    return std::move(builder.globals);
}

}  // namespace

std::expected<LuaGlobals, LuaParseError> parse(std::string_view text) {
    if (text.size() > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(text.size()));
    LuaTokenStream tokens(text, k_max_depth);
    JsonBuilder builder;
    return read_globals(tokens, builder);
}

std::expected<LuaGlobals, LuaParseError> parse(std::string_view text, std::size_t depth, const TableHandler& handler) {
    if (text.size() > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(text.size()));
    LuaTokenStream tokens(text, k_max_depth);
    HandingJsonBuilder builder(depth, handler);
    return read_globals(tokens, builder);
}

std::expected<LuaGlobals, LuaParseError> parse(const TextReader& read, std::size_t depth, const TableHandler& handler) {
    // Reading stops one byte past the limit: the rest of a text that is too long is never read.
    std::size_t total = 0;
    LuaTokenStream tokens(
        [&](std::span<char> buffer) {
            const std::size_t got = read(buffer.first(std::min(buffer.size(), k_max_text_bytes + 1 - total)));
            total += got;
            return got;
        },
        k_max_depth);
    HandingJsonBuilder builder(depth, handler);
    auto globals = read_globals(tokens, builder);
    if (total > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(total));
    return globals;
}

}  // namespace brimvale::luatable
