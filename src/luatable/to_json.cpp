/*
 * Converts Lua values to JSON by mutual recursion: lua_to_json handles the scalars and hands
 * tables to table_to_json, which calls it back for the values inside. A table becomes an array
 * when the keys of its non-nil entries are exactly 1..n, and an object otherwise. Values are moved
 * out of their entries, so the shape is settled before the first one is converted.
 */
#include "luatable/to_json.h"

#include "luatable/json_builder.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace brimvale::luatable {
namespace {

// The object key of a table key; none for nil and table keys, whose entries are dropped.
std::optional<std::string> key_text(const LuaValue& key) {
    // Different Lua keys can give the same text: the integer 1 and the string "1" both become "1".
    switch (key.kind()) {
    case LuaValue::Kind::Bool: return key.as_bool() ? "true" : "false";
    case LuaValue::Kind::Integer: return fmt::format("{}", key.as_integer());
    case LuaValue::Kind::Float: return float_key_text(key.as_float());
    case LuaValue::Kind::String: return std::string(key.as_string());
    case LuaValue::Kind::Nil:
    case LuaValue::Kind::Table: break;
    }
    return std::nullopt;
}

bool is_index(const LuaValue& key, std::int64_t index) {
    return key.kind() == LuaValue::Kind::Integer && key.as_integer() == index;
}

// True when the non-nil entries stand in the order of their keys 1, 2, 3... (the usual
// case, which needs no sort).
bool is_sequence(std::span<const LuaEntry> entries) {
    std::int64_t next = 1;
    for (const LuaEntry& entry : entries) {
        if (entry.value.is_nil()) continue;
        // The index advances for non-nil entries alone. Keys 1, 2, 3 with a nil at 2 fail here, as
        // 3 meets the expected 2, and the table ends up as an object with "1" and "3".
        if (!is_index(entry.key, next++)) return false;
    }
    return true;
}

// The positions of the non-nil entries in ascending key order when their keys are exactly
// 1..n; none otherwise.
std::optional<std::vector<std::size_t>> array_order(std::span<const LuaEntry> entries) {
    std::vector<std::pair<std::int64_t, std::size_t>> keyed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value.is_nil()) continue;
        if (entries[i].key.kind() != LuaValue::Kind::Integer) return std::nullopt;
        keyed.emplace_back(entries[i].key.as_integer(), i);
    }
    // Sorts by key and carries the positions along: keys 2, 1, 3 at positions 0, 1, 2 give the
    // order 1, 0, 2.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // Catches gaps, keys below 1 and duplicates alike: the sorted keys 1, 1, 2 fail at the
        // second 1, where 2 is due.
        if (keyed[i].first != static_cast<std::int64_t>(i + 1)) return std::nullopt;
        order.push_back(keyed[i].second);
    }
    return order;
}

json::Value to_object(std::span<LuaEntry> entries) {
    json::Object object;
    for (LuaEntry& entry : entries) {
        if (entry.value.is_nil()) continue;
        auto key = key_text(entry.key);
        if (!key) continue;
        // When two entries share a key text, the later one in the table replaces the earlier.
        object.insert_or_assign(std::move(*key), lua_to_json(std::move(entry.value)));
    }
    return object;
}

json::Value table_to_json(std::span<LuaEntry> entries) {
    const auto count = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const LuaEntry& e) { return !e.value.is_nil(); }));
    // Has to come before is_sequence, which is true for no entries and would make an empty table
    // an array instead of an object.
    if (count == 0) return json::Object{};
    json::Array array;
    if (is_sequence(entries)) {
        array.reserve(count);
        for (LuaEntry& entry : entries) {
            if (!entry.value.is_nil()) array.push_back(lua_to_json(std::move(entry.value)));
        }
        return array;
    }
    const auto order = array_order(entries);
    if (!order) return to_object(entries);
    array.reserve(count);
    // Each position occurs once in the order, so no value is moved from twice.
    for (const std::size_t i : *order) array.push_back(lua_to_json(std::move(entries[i].value)));
    return array;
}

}  // namespace

json::Value lua_to_json(LuaValue value) {
    switch (value.kind()) {
    case LuaValue::Kind::Nil: return nullptr;
    case LuaValue::Kind::Bool: return value.as_bool();
    case LuaValue::Kind::Integer: return value.as_integer();
    case LuaValue::Kind::Float:
        // JSON has no notation for infinities or NaN, so they become null.
        if (!std::isfinite(value.as_float())) return nullptr;
        return value.as_float();
    case LuaValue::Kind::String: return std::string(value.as_string());
    case LuaValue::Kind::Table: break;
    }
    return table_to_json(value.entries());
}

LuaGlobals collect_globals(std::vector<LuaAssignment> assignments) {
    LuaGlobals globals;
    for (LuaAssignment& assignment : assignments) {
        // A global assigned twice keeps its last value, because the assignments come in text
        // order.
        globals.insert_or_assign(std::move(assignment.name), lua_to_json(std::move(assignment.value)));
    }
    return globals;
}

}  // namespace brimvale::luatable
