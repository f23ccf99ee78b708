#include "snapshot/saved_variables.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

/// One "chars" entry as a validated snapshot, or why it is refused.
std::expected<Snapshot, std::string> read_character(json::Value&& value) {
    auto snapshot = read_record_value<Snapshot>(std::move(value));
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    drop_repeated_quests(snapshot->completed_quests);
    if (auto valid = validate_snapshot(*snapshot); !valid) return std::unexpected(std::move(valid.error()));
    return snapshot;
}

/// Each character's table is read into its snapshot as soon as the parser has it, and a mark
/// naming the result stands in its place: a large file is then never held as JSON whole. The
/// mark's key is no text the parser gives, whose texts are always well-formed UTF-8.
constexpr std::string_view k_read_mark = "\xFF";

class CharacterReader {
public:
    /// Tables at this depth are those of the characters: the global's, "chars", the entry's.
    static constexpr std::size_t k_depth = 3;

    json::Value take(std::span<const std::string> path, json::Value table) {
        if ((path[0] != k_global && path[0] != k_legacy_global) || path[1] != "chars") return table;
        m_read.push_back(read_character(std::move(table)));
        return json::Object{{std::string(k_read_mark), static_cast<std::int64_t>(m_read.size() - 1)}};
    }

    /// The entry's snapshot: read already when the parser handed it over, else now.
    std::expected<Snapshot, std::string> read(json::Value&& value) {
        const json::Value* mark = value.is_object() && value.as_object().size() == 1 ? value.find(k_read_mark) : nullptr;
        if (mark != nullptr) return std::move(m_read[static_cast<std::size_t>(*mark->as_int64())]);
        return read_character(std::move(value));
    }

private:
    std::vector<std::expected<Snapshot, std::string>> m_read;
};

/// Reads the entries of "chars" in key order, which the object already holds.
ParsedSavedVariables read_characters(json::Object& chars, CharacterReader& reader) {
    std::vector<Keyed> accepted;
    ParsedSavedVariables result;
    for (auto& [entry_key, value] : chars) {
        auto snapshot = reader.read(std::move(value));
        if (!snapshot) {
            result.warnings.push_back(fmt::format("{}: {}", entry_key, snapshot.error()));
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

template <typename Parse>
std::expected<ParsedSavedVariables, SavedVariablesError> read_saved_variables(Parse parse) {
    CharacterReader reader;
    auto globals = parse([&](std::span<const std::string> path, json::Value table) {
        return reader.take(path, std::move(table));
    });
    if (!globals) return std::unexpected(SavedVariablesError{SavedVariablesError::Kind::Parse, std::move(globals.error())});
    json::Value* db = find_global(*globals);
    if (!db) return std::unexpected(SavedVariablesError{});
    json::Value* chars = db->find("chars");
    if (!chars || !chars->is_object()) return ParsedSavedVariables{};
    return read_characters(chars->as_object(), reader);
}

}  // namespace

std::string SavedVariablesError::fmt() const {
    if (kind == Kind::Missing) return "BrimvaleDB is missing from the file";
    return fmt::format("SavedVariables could not be parsed: {}", parse.fmt());
}

std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(std::string_view text) {
    luatable::LuaReader lua;
    return parse_saved_variables(text, lua);
}

std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(const luatable::TextReader& read) {
    luatable::LuaReader lua;
    return parse_saved_variables(read, lua);
}

std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(std::string_view text,
                                                                             luatable::LuaReader& lua) {
    return read_saved_variables([&](const luatable::TableHandler& handler) {
        return lua.parse(text, CharacterReader::k_depth, handler);
    });
}

std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(const luatable::TextReader& read,
                                                                             luatable::LuaReader& lua) {
    return read_saved_variables([&](const luatable::TableHandler& handler) {
        return lua.parse(read, CharacterReader::k_depth, handler);
    });
}

}  // namespace brimvale::snapshot
