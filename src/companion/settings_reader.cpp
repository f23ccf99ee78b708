#include "companion/settings_reader.h"

#include <algorithm>
#include <set>

#include "json/reader.h"

namespace brimvale::companion {

std::optional<std::optional<std::string>> settings_optional_text(const json::Value& v) {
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
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.as_string());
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

bool read_object(json::Reader& reader, const std::vector<std::string_view>& keys,
                 const std::function<bool(std::string_view, const json::Value&)>& field) {
    if (!reader.begin_object()) return false;
    std::set<std::string, std::less<>> seen;
    std::string key;
    for (;;) {
        auto more = reader.next_key(key);
        if (!more) return false;
        if (!*more) return true;
        const bool known = std::find(keys.begin(), keys.end(), key) != keys.end();
        if (!known) {
            if (!reader.skip_value()) return false;
            continue;
        }
        if (!seen.insert(key).second) return false;
        auto value = reader.read_value();
        if (!value || !field(key, *value)) return false;
    }
}

bool read_array(json::Reader& reader, const std::vector<std::string_view>& keys,
                const std::function<bool(std::string_view, const json::Value&)>& field) {
    if (!reader.begin_array()) return false;
    for (std::size_t i = 0;; ++i) {
        auto more = reader.next_item();
        if (!more) return false;
        if (!*more) return true;
        if (i >= keys.size()) return false;
        auto value = reader.read_value();
        if (!value || !field(keys[i], *value)) return false;
    }
}

}  // namespace

bool read_settings_file(std::string_view text, const std::vector<std::string_view>& keys,
                        const std::function<bool(std::string_view, const json::Value&)>& field) {
    json::Reader reader(text);
    auto next = reader.peek();
    if (!next) return false;
    bool read = false;
    if (*next == json::Reader::Next::Object) {
        read = read_object(reader, keys, field);
    } else if (*next == json::Reader::Next::Array) {
        read = read_array(reader, keys, field);
    }
    return read && reader.finish().has_value();
}

}  // namespace brimvale::companion
