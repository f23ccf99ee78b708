#pragma once

#include <vector>

#include "json/value.h"
#include "luatable/value.h"

namespace brimvale::luatable {

/// Global name to JSON value, each name once, in bytewise order of names.
using LuaGlobals = json::Object;

/// Converts a value, taking it over (its storage is released as it is converted). nil gives
/// null, a finite float a float (5.0 stays a float), a non-finite one null. A table whose
/// non-nil entries have exactly the integer keys 1..n (n >= 1) becomes an array in key order;
/// any other table becomes an object keyed by the keys' texts, where of entries with the
/// same key text the last wins and entries with nil or table keys are dropped. Never fails.
[[nodiscard]] json::Value lua_to_json(LuaValue value);

/// Converts every assignment; a name assigned twice keeps its last value, a global assigned
/// nil maps to null. Never fails.
[[nodiscard]] LuaGlobals collect_globals(std::vector<LuaAssignment> assignments);

}  // namespace brimvale::luatable
