#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "luatable/error.h"
#include "luatable/lexer/scan.h"
#include "snapshot/records.h"

namespace brimvale::luatable {
class LuaReader;
}

namespace brimvale::snapshot {

/// The characters of one saved-variables file.
struct ParsedSavedVariables {
    /// Every accepted snapshot, `completedQuests` sorted and without repeats, in ascending
    /// byte order of `snapshot_key` (entries describing one character stay in entry order).
    std::vector<Snapshot> snapshots;
    /// "{entry key}: {message}" per refused "chars" entry, in entry key order.
    std::vector<std::string> warnings;
};

/// Why a whole file yields nothing.
struct SavedVariablesError {
    enum class Kind { Missing, Parse };

    Kind kind = Kind::Missing;
    luatable::LuaParseError parse;  // Parse only

    /// "BrimvaleDB is missing from the file" or "SavedVariables could not be parsed: {}".
    [[nodiscard]] std::string fmt() const;

    friend bool operator==(const SavedVariablesError&, const SavedVariablesError&) = default;
};

/// Reads the addon's saved-variables text: the global `BrimvaleDB` (else the legacy
/// `ThistlemarCompanionDB`), and in it each "chars" entry as a validated snapshot. An entry
/// that cannot be read or fails validation is dropped with a warning; a global without a
/// "chars" table gives no characters. Fails only when the Lua text cannot be parsed (or is
/// over 32 MiB) or when neither global is assigned.
[[nodiscard]] std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(std::string_view text);

/// As above over a text read piece by piece: each character is read as soon as its table is,
/// so that neither the whole text nor all of it as JSON is ever held.
[[nodiscard]] std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(
    const luatable::TextReader& read);

/// As the two above, reading through `lua`, whose memory of earlier readings this one reuses:
/// the outcome is the same as with a fresh reader.
[[nodiscard]] std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(std::string_view text,
                                                                                           luatable::LuaReader& lua);
[[nodiscard]] std::expected<ParsedSavedVariables, SavedVariablesError> parse_saved_variables(
    const luatable::TextReader& read, luatable::LuaReader& lua);

}  // namespace brimvale::snapshot
