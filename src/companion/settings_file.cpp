/*
 * Builds the JSON text of a settings record by appending to one string, and loads and replaces the
 * file that holds it. PrettyObject puts the separator before each member, so members appear in
 * call order and finish() comes last. A save first reads the present target through
 * read_settings_text(), as loading does, moves it aside if unusable, and then writes the new text
 * through a temporary file.
 */
#include "companion/settings_file.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/atomic_file.h"
#include "json/write.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

// Each call must be followed by one value. The comma belongs to the next key, not to the value
// before it, so the last member never leaves one dangling.
void PrettyObject::begin_member(std::string_view key) {
    m_out += m_first ? "\n  " : ",\n  ";
    m_first = false;
    json::write_string(m_out, key);
    m_out += ": ";
}

void PrettyObject::add_text(std::string_view key, const std::optional<std::string>& value) {
    begin_member(key);
    // An empty string is written as "", distinct from null, which settings_optional_text() reads
    // back as no text.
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
    // With no member added, m_first is still true and the result is "{}" on one line. The string
    // is moved out, so the object is spent afterwards.
    m_out += m_first ? "}" : "\n}";
    return std::move(m_out);
}

std::string BrokenSettingsFile::warning() const {
    return fmt::format("warning: {} cannot be used ({}); using defaults until it is fixed (the next save moves it to {})\n",
                       path.string(), reason, broken_settings_path(path).string());
}

fs::path broken_settings_path(const fs::path& target) {
    fs::path broken = target;
    broken += ".broken";
    return broken;
}

namespace detail {

std::expected<std::optional<std::string>, std::string> read_settings_text(const fs::path& path) {
    auto text = base::read_file_limited(path, k_max_settings_file_bytes);
    if (text) return std::optional<std::string>(std::move(*text));
    // A missing file is a success holding no text; an empty file holds an empty string, which
    // still goes to the parser.
    if (text.error().kind == base::ReadError::Kind::Missing) return std::optional<std::string>();
    if (text.error().kind == base::ReadError::Kind::TooLarge) {
        return std::unexpected(fmt::format("larger than {} bytes", k_max_settings_file_bytes));
    }
    return std::unexpected(std::move(text.error().message));
}

}  // namespace detail

namespace {

// What the reading called broken: a file that cannot be read, is too large or breaks the
// rules, and anything else that holds the name (a pipe, a link to a device), so that the save
// replaces none of them. A folder in the way is left for the rename to refuse.
bool needs_keeping(const fs::path& target, bool (*still_valid)(std::string_view)) {
    std::error_code ec;
    // symlink_status() looks at a link itself, not at its destination.
    const fs::file_type type = fs::symlink_status(target, ec).type();
    if (type == fs::file_type::not_found || type == fs::file_type::directory) return false;
    auto text = detail::read_settings_text(target);
    return !text || (*text && !still_valid(**text));
}

}  // namespace

std::expected<void, std::string> save_settings_file(const fs::path& target, std::string_view text,
                                                    bool (*still_valid)(std::string_view)) {
    // This must precede the write, whose final rename would replace the old file. If moving it
    // aside fails, nothing is written and the target stays in place.
    if (needs_keeping(target, still_valid)) {
        std::error_code ec;
        fs::rename(target, broken_settings_path(target), ec);
        if (ec) return std::unexpected(fmt::format("rename {}: {}", target.string(), ec.message()));
    }
    auto temp = target;
    // The extension is swapped, not appended: "a.json" is first written as "a.tmp" in the same
    // folder.
    temp.replace_extension("tmp");
    auto saved = base::write_file_atomic(target, text, temp);
    if (saved) return {};
    const auto& e = saved.error();
    if (e.step == base::FileError::Step::Rename) {
        return std::unexpected(fmt::format("rename {}: {}", base::path_to_utf8(target), e.message));
    }
    return std::unexpected(fmt::format("write {}: {}", base::path_to_utf8(temp), e.message));
}

}  // namespace brimvale::companion
