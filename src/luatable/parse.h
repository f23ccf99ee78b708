#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

#include "luatable/error.h"
#include "luatable/json_builder.h"
#include "luatable/lexer/scan.h"
#include "luatable/to_json.h"

namespace brimvale::luatable {

/// Reads a whole saved-variables text into its globals: `FileTooLarge` (before any reading)
/// for a text longer than `k_max_text_bytes`, else `lex_lua`, `parse_assignments` with the
/// depth limit `k_max_depth`, and `collect_globals`, returning the first error unchanged.
[[nodiscard]] std::expected<LuaGlobals, LuaParseError> parse(std::string_view text);

/// As `parse`, handing each table at `depth` to `handler` as soon as it is read (see
/// HandingJsonBuilder): the globals hold what the handler gave back in its place.
[[nodiscard]] std::expected<LuaGlobals, LuaParseError> parse(std::string_view text, std::size_t depth,
                                                             const TableHandler& handler);

/// As above over a text that `read` hands over piece by piece, of which only a window is held.
/// `FileTooLarge` comes once more than `k_max_text_bytes` have been read; the caller that
/// knows the size beforehand checks it first.
[[nodiscard]] std::expected<LuaGlobals, LuaParseError> parse(const TextReader& read, std::size_t depth,
                                                             const TableHandler& handler);

/// Reads saved-variables texts one after another as `parse` does, each reading handing its
/// memory on to the next (the window of a text read piece by piece, the scanner's storage of
/// decoded texts, the builder's stacks and its cache of recent texts): a program that reads
/// the same files again and again touches fresh memory only where a file has grown. The
/// results own their data; a reader is used by one thread at a time.
class LuaReader {
public:
    LuaReader();
    ~LuaReader();
    LuaReader(LuaReader&&) noexcept;
    LuaReader& operator=(LuaReader&&) noexcept;

    [[nodiscard]] std::expected<LuaGlobals, LuaParseError> parse(std::string_view text);
    [[nodiscard]] std::expected<LuaGlobals, LuaParseError> parse(std::string_view text, std::size_t depth,
                                                                 const TableHandler& handler);
    [[nodiscard]] std::expected<LuaGlobals, LuaParseError> parse(const TextReader& read, std::size_t depth,
                                                                 const TableHandler& handler);

private:
    struct Memory;
    std::unique_ptr<Memory> m_memory;
};

}  // namespace brimvale::luatable
