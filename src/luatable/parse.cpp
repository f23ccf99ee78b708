#include "luatable/parse.h"

#include <algorithm>
#include <utility>

#include "luatable/grammar.h"
#include "luatable/lexer/stream.h"
#include "luatable/limits.h"

namespace brimvale::luatable {

struct LuaReader::Memory {
    ScanMemory scan;
    JsonBuilder::Memory build;
};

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

// Reads with the scanner's memory `scan` (the builder has its own) and hands both back,
// whatever the outcome.
template <typename Builder, typename Source>
std::expected<LuaGlobals, LuaParseError> read_with(Source&& source, ScanMemory& scan, JsonBuilder::Memory& build,
                                                   Builder builder) {
    LuaTokenStream tokens(std::forward<Source>(source), k_max_depth, std::move(scan));
    auto globals = read_globals(tokens, builder);
    scan = tokens.release_memory();
    build = builder.release_memory();
    return globals;
}

}  // namespace

LuaReader::LuaReader() : m_memory(std::make_unique<Memory>()) {}
LuaReader::~LuaReader() = default;
LuaReader::LuaReader(LuaReader&&) noexcept = default;
LuaReader& LuaReader::operator=(LuaReader&&) noexcept = default;

std::expected<LuaGlobals, LuaParseError> LuaReader::parse(std::string_view text) {
    if (text.size() > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(text.size()));
    return read_with(text, m_memory->scan, m_memory->build, JsonBuilder(std::move(m_memory->build)));
}

std::expected<LuaGlobals, LuaParseError> LuaReader::parse(std::string_view text, std::size_t depth,
                                                          const TableHandler& handler) {
    if (text.size() > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(text.size()));
    return read_with(text, m_memory->scan, m_memory->build, HandingJsonBuilder(depth, handler, std::move(m_memory->build)));
}

std::expected<LuaGlobals, LuaParseError> LuaReader::parse(const TextReader& read, std::size_t depth,
                                                          const TableHandler& handler) {
    // Reading stops one byte past the limit: the rest of a text that is too long is never read.
    std::size_t total = 0;
    TextReader bounded = [&](std::span<char> buffer) {
        const std::size_t got = read(buffer.first(std::min(buffer.size(), k_max_text_bytes + 1 - total)));
        total += got;
        return got;
    };
    auto globals = read_with(std::move(bounded), m_memory->scan, m_memory->build,
                                  HandingJsonBuilder(depth, handler, std::move(m_memory->build)));
    if (total > k_max_text_bytes) return std::unexpected(LuaParseError::file_too_large(total));
    return globals;
}

std::expected<LuaGlobals, LuaParseError> parse(std::string_view text) { return LuaReader().parse(text); }

std::expected<LuaGlobals, LuaParseError> parse(std::string_view text, std::size_t depth, const TableHandler& handler) {
    return LuaReader().parse(text, depth, handler);
}

std::expected<LuaGlobals, LuaParseError> parse(const TextReader& read, std::size_t depth, const TableHandler& handler) {
    return LuaReader().parse(read, depth, handler);
}

}  // namespace brimvale::luatable
