#include "companion/settings_file.h"

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "json/write.h"

namespace brimvale::companion {

void PrettyObject::begin_member(std::string_view key) {
    m_out += m_first ? "\n  " : ",\n  ";
    m_first = false;
    json::write_string(m_out, key);
    m_out += ": ";
}

void PrettyObject::add_text(std::string_view key, const std::optional<std::string>& value) {
    begin_member(key);
    if (value) {
        json::write_string(m_out, *value);
    } else {
        m_out += "null";
    }
}

void PrettyObject::add_bool(std::string_view key, bool value) {
    begin_member(key);
    m_out += value ? "true" : "false";
}

void PrettyObject::add_uint(std::string_view key, std::uint64_t value) {
    begin_member(key);
    m_out += fmt::format("{}", value);
}

void PrettyObject::add_list(std::string_view key, const std::vector<std::string>& items) {
    begin_member(key);
    if (items.empty()) {
        m_out += "[]";
        return;
    }
    m_out += "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        m_out += i == 0 ? "\n    " : ",\n    ";
        json::write_string(m_out, items[i]);
    }
    m_out += "\n  ]";
}

void PrettyObject::add_map(std::string_view key, const std::map<std::string, std::string>& entries) {
    begin_member(key);
    if (entries.empty()) {
        m_out += "{}";
        return;
    }
    m_out += "{";
    bool first = true;
    for (const auto& [k, v] : entries) {
        m_out += first ? "\n    " : ",\n    ";
        first = false;
        json::write_string(m_out, k);
        m_out += ": ";
        json::write_string(m_out, v);
    }
    m_out += "\n  }";
}

std::string PrettyObject::finish() && {
    m_out += m_first ? "}" : "\n}";
    return std::move(m_out);
}

std::expected<void, std::string> save_settings_file(const std::filesystem::path& target, std::string_view text) {
    auto temp = target;
    temp.replace_extension("tmp");
    auto saved = base::write_file_atomic(target, text, temp);
    if (saved) return {};
    const auto& e = saved.error();
    if (e.step == base::FileError::Step::Rename) {
        return std::unexpected(fmt::format("rename {}: {}", target.string(), e.message));
    }
    return std::unexpected(fmt::format("write {}: {}", temp.string(), e.message));
}

}  // namespace brimvale::companion
