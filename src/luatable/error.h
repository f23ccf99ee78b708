#pragma once

#include <cstddef>
#include <string>

namespace brimvale::luatable {

/// The first error of reading Lua data. Only `AtLine` carries a line: the two limits are
/// properties of the whole text.
struct LuaParseError {
    enum class Kind { FileTooLarge, TooDeep, AtLine };

    Kind kind = Kind::AtLine;
    std::size_t length = 0;  // FileTooLarge: the text's length in bytes
    std::size_t limit = 0;   // TooDeep: the depth limit
    std::size_t line = 0;    // AtLine
    std::string message;     // AtLine

    [[nodiscard]] static LuaParseError file_too_large(std::size_t length);
    [[nodiscard]] static LuaParseError too_deep(std::size_t limit);
    [[nodiscard]] static LuaParseError at_line(std::size_t line, std::string message);

    /// "file is too large ({} bytes)", "tables nested deeper than {} levels" or "line {}: {}".
    [[nodiscard]] std::string fmt() const;

    friend bool operator==(const LuaParseError&, const LuaParseError&) = default;
};

}  // namespace brimvale::luatable
