#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace brimvale::companion {

/// Typed readers of the settings files' values: no value when the JSON value has the wrong
/// type, which makes the whole file invalid.
[[nodiscard]] std::optional<std::optional<std::string>> settings_optional_text(const json::Value& v);
[[nodiscard]] std::optional<bool> settings_bool(const json::Value& v);
[[nodiscard]] std::optional<std::uint64_t> settings_uint(const json::Value& v);
[[nodiscard]] std::optional<std::vector<std::string>> settings_text_list(const json::Value& v);
[[nodiscard]] std::optional<std::map<std::string, std::string>> settings_text_map(const json::Value& v);

/// Moves a successfully read value into its field; false (the file is invalid) otherwise.
template <typename T, typename U>
[[nodiscard]] bool assign_if(std::optional<T> parsed, U& into) {
    if (!parsed) return false;
    into = std::move(*parsed);
    return true;
}

/// Reads one settings file: an object whose members are handed to `field` by key in source
/// order (a key named twice, or `field` returning false, makes the file invalid; `field`
/// skips unknown keys by returning true), or an array whose values are handed to `field` by
/// position's key in `keys` order (more values than keys makes it invalid). Nothing but
/// whitespace may follow. The error says what broke a rule, and where: "{what} at line {} column {}".
[[nodiscard]] std::expected<void, std::string> read_settings_file(std::string_view text, const std::vector<std::string_view>& keys,
                                      const std::function<bool(std::string_view key, const json::Value&)>& field);

}  // namespace brimvale::companion
