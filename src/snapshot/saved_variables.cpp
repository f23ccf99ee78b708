#include "snapshot/saved_variables.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "luatable/parse.h"
#include "snapshot/key.h"
#include "snapshot/reading.h"
#include "snapshot/validate.h"

namespace brimvale::snapshot {

namespace {

constexpr std::string_view k_global = "BrimvaleDB";
// The addon's global under its earlier name; read only when the current one is not assigned.
constexpr std::string_view k_legacy_global = "ThistlemarCompanionDB";

json::Value* find_global(luatable::LuaGlobals& globals) {
    if (auto it = globals.find(k_global); it != globals.end()) return &it->second;
    if (auto it = globals.find(k_legacy_global); it != globals.end()) return &it->second;
    return nullptr;
}

void drop_repeated_quests(std::vector<std::uint32_t>& ids) {
    std::ranges::sort(ids);
    const auto repeats = std::ranges::unique(ids);
    ids.erase(repeats.begin(), repeats.end());
}

struct Keyed {
    std::string key;
    Snapshot snapshot;
};

/// Reads the entries of "chars" in key order, which the object already holds.
ParsedSavedVariables read_characters(json::Object& chars) {
    std::vector<Keyed> accepted;
    ParsedSavedVariables result;
    for (auto& [entry_key, value] : chars) {
        auto snapshot = read_record_value<Snapshot>(std::move(value));
        if (!snapshot) {
            result.warnings.push_back(fmt::format("{}: {}", entry_key, snapshot.error()));
            continue;
        }
        drop_repeated_quests(snapshot->completed_quests);
        if (auto valid = validate_snapshot(*snapshot); !valid) {
            result.warnings.push_back(fmt::format("{}: {}", entry_key, valid.error()));
            continue;
        }
        std::string key = snapshot_key(*snapshot);
        accepted.push_back({std::move(key), std::move(*snapshot)});
    }
    // std::string orders bytes as unsigned, a prefix first; stable keeps entry order for ties.
    std::ranges::stable_sort(accepted, {}, &Keyed::key);
    result.snapshots.reserve(accepted.size());
    for (Keyed& k : accepted) result.snapshots.push_back(std::move(k.snapshot));
    return result;
}

}  // namespace

std::string SavedVariablesError::fmt() const {
    if (kind == Kind::Missing) return "BrimvaleDB is missing from the file";
    return fmt::format("SavedVariables could not be parsed: {}", parse.fmt());
}

std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(std::string_view text) {
    auto globals = luatable::parse(text);
    if (!globals) return std::unexpected(SavedVariablesError{SavedVariablesError::Kind::Parse, std::move(globals.error())});
    json::Value* db = find_global(*globals);
    if (!db) return std::unexpected(SavedVariablesError{});
    json::Value* chars = db->find("chars");
    if (!chars || !chars->is_object()) return ParsedSavedVariables{};
    return read_characters(chars->as_object());
}

}  // namespace brimvale::snapshot
