/*
 * Builds each kind of error through a factory that fills just the fields this kind uses and clears
 * the others, so equal errors compare equal; fmt() then reads only those fields.
 */
#include "luatable/error.h"

#include <fmt/format.h>

namespace brimvale::luatable {

LuaParseError LuaParseError::file_too_large(std::size_t length) {
    return {.kind = Kind::FileTooLarge, .length = length, .limit = 0, .line = 0, .message = {}};
}

LuaParseError LuaParseError::too_deep(std::size_t limit) {
    return {.kind = Kind::TooDeep, .length = 0, .limit = limit, .line = 0, .message = {}};
}

LuaParseError LuaParseError::at_line(std::size_t line, std::string message) {
    return {.kind = Kind::AtLine, .length = 0, .limit = 0, .line = line, .message = std::move(message)};
}

std::string LuaParseError::fmt() const {
    switch (kind) {
    case Kind::FileTooLarge: return fmt::format("file is too large ({} bytes)", length);
    case Kind::TooDeep: return fmt::format("tables nested deeper than {} levels", limit);
    // Leaves the switch for the return below it, so the function ends in a return on every path.
    case Kind::AtLine: break;
    }
    return fmt::format("line {}: {}", line, message);
}

}  // namespace brimvale::luatable
