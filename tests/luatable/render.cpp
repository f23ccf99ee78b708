/*
 * Writes Lua values and assignments as one line of text, calling itself for the keys and values of
 * tables; entries stay in stored order with repeated keys and nils, so a test sees what the parser
 * kept.
 */
#include "render.h"

#include <fmt/format.h>

namespace brimvale::luatable::testing {

std::string render(const LuaValue& value) {
    switch (value.kind()) {
    case LuaValue::Kind::Nil: return "nil";
    case LuaValue::Kind::Bool: return value.as_bool() ? "true" : "false";
    case LuaValue::Kind::Integer: return fmt::format("{}", value.as_integer());
    case LuaValue::Kind::Float: {
        std::string text = fmt::format("{}", value.as_float());
        // 5.0 is formatted as `5` and gets `.0` to differ from the integer. `1e+16` has an e, and
        // inf and nan an n, so they stay as they are.
        if (text.find_first_of(".en") == std::string::npos) text += ".0";
        return text;
    }
    case LuaValue::Kind::String: return fmt::format("'{}'", value.as_string());
    case LuaValue::Kind::Table: break;
    }
    std::string out = "{";
    for (const LuaEntry& entry : value.entries()) {
        // `out` starts with the brace, so a size above 1 means an entry is already there.
        if (out.size() > 1) out += ',';
        out += fmt::format("[{}]={}", render(entry.key), render(entry.value));
    }
    return out + "}";
}

std::string render(const std::vector<LuaAssignment>& assignments) {
    std::string out;
    for (const LuaAssignment& assignment : assignments) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{}={}", assignment.name, render(assignment.value));
    }
    return out;
}

}  // namespace brimvale::luatable::testing
