/*
 * Checks the JSON text of a settings file while reading it in one pass, and hands each accepted
 * value to the caller's callback. The first token decides between the object and the array form;
 * both pass their values through read_field(), where the callback can refuse one, for instance
 * with the typed readers here. The first failure ends the reading, but values handed over before
 * it stay with the caller, so a record filled by the callback counts only after success.
 */
#include "companion/settings_reader.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "json/reader.h"

namespace brimvale::companion {

std::optional<std::optional<std::string>> settings_optional_text(const json::Value& v) {
    // The inner optional is built explicitly: JSON null is a valid "no text", whereas a bare
    // std::nullopt would be the outer one and mean the wrong type.
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return std::nullopt;
    return std::optional<std::string>(v.as_string());
}

std::optional<bool> settings_bool(const json::Value& v) {
    if (!v.is_bool()) return std::nullopt;
    return v.as_bool();
}

std::optional<std::uint64_t> settings_uint(const json::Value& v) { return v.as_uint64(); }

std::optional<std::vector<std::string>> settings_text_list(const json::Value& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : v.as_array()) {
        // One item that is not a string refuses the whole list. An empty array passes as an empty
        // list.
        if (!item.is_string()) return std::nullopt;
        out.emplace_back(item.as_string());
    }
    return out;
}

std::optional<std::map<std::string, std::string>> settings_text_map(const json::Value& v) {
    if (!v.is_object()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [key, item] : v.as_object()) {
        if (!item.is_string()) return std::nullopt;
        out.emplace(key, item.as_string());
    }
    return out;
}

namespace {

using Field = std::function<bool(std::string_view, const json::Value&)>;
using Failure = std::unexpected<std::string>;

Failure failure(const json::ParseError& error) { return Failure(error.to_string()); }

// Reads the value at the reader and hands it to `field`; a refused value fails where it began.
std::expected<void, std::string> read_field(json::Reader& reader, std::string_view key, const Field& field) {
    if (auto next = reader.peek(); !next) return failure(next.error());
    // The start is noted between peek() and read_value(), because after the value is read the
    // reader stands behind it and error_at() needs the place where it began.
    const std::size_t at = reader.position();
    auto value = reader.read_value();
    if (!value) return failure(value.error());
    if (!field(key, *value)) return failure(reader.error_at(at, fmt::format("\"{}\" has the wrong type", key)));
    return {};
}

std::expected<void, std::string> read_object(json::Reader& reader, const std::vector<std::string_view>& keys,
                                             const Field& field) {
    if (auto begun = reader.begin_object(); !begun) return failure(begun.error());
    std::set<std::string, std::less<>> seen;
    std::string key;
    for (;;) {
        auto more = reader.next_key(key);
        if (!more) return failure(more.error());
        if (!*more) return {};
        const bool known = std::find(keys.begin(), keys.end(), key) != keys.end();
        // Unknown keys reach neither `field` nor `seen`, so they may be repeated without an error.
        // Their values must still be skipped to bring the reader to the next key.
        if (!known) {
            if (auto skipped = reader.skip_value(); !skipped) return failure(skipped.error());
            continue;
        }
        if (!seen.insert(key).second) return failure(reader.error(fmt::format("\"{}\" is given twice", key)));
        if (auto read = read_field(reader, key, field); !read) return read;
    }
}

std::expected<void, std::string> read_array(json::Reader& reader, const std::vector<std::string_view>& keys,
                                            const Field& field) {
    if (auto begun = reader.begin_array(); !begun) return failure(begun.error());
    for (std::size_t i = 0;; ++i) {
        auto more = reader.next_item();
        if (!more) return failure(more.error());
        if (!*more) return {};
        // Checked only once another item is known to exist, so an array of exactly keys.size()
        // values ends normally. With two keys, a third value arrives at i = 2 and fails with "more
        // than 2 values"; a shorter array leaves the later keys without a call.
        if (i >= keys.size()) return failure(reader.error(fmt::format("more than {} values", keys.size())));
        if (auto read = read_field(reader, keys[i], field); !read) return read;
    }
}

}  // namespace

std::expected<void, std::string> read_settings_file(std::string_view text, const std::vector<std::string_view>& keys,
                                                    const Field& field) {
    json::Reader reader(text);
    auto next = reader.peek();
    if (!next) return failure(next.error());
    std::expected<void, std::string> read;
    if (*next == json::Reader::Next::Object) {
        read = read_object(reader, keys, field);
    } else if (*next == json::Reader::Next::Array) {
        read = read_array(reader, keys, field);
    } else {
        read = failure(reader.error("expected an object"));
    }
    if (!read) return read;
    // Text after the closing bracket is found only here, when all fields have already been handed
    // over.
    if (auto end = reader.finish(); !end) return failure(end.error());
    return {};
}

}  // namespace brimvale::companion
