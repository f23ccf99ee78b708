#pragma once

#include <string>
#include <vector>

#include "luatable/value.h"

namespace brimvale::luatable::testing {

/// Lua-like text of a value, keys always bracketed and floats always with a point or
/// exponent: {[1]='a',['k']=5.0}.
std::string render(const LuaValue& value);
/// "name=value" per assignment, joined by spaces.
std::string render(const std::vector<LuaAssignment>& assignments);

}  // namespace brimvale::luatable::testing
