#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::companion {

/// Writes a settings file's one object: two-space indentation, one key per line in the order
/// given, ": " after each key, list and map entries one level deeper, "[]" and "{}" when
/// empty, no line break after the closing brace.
class PrettyObject {
public:
    void add_text(std::string_view key, const std::optional<std::string>& value);
    void add_bool(std::string_view key, bool value);
    void add_uint(std::string_view key, std::uint64_t value);
    void add_list(std::string_view key, const std::vector<std::string>& items);
    void add_map(std::string_view key, const std::map<std::string, std::string>& entries);
    [[nodiscard]] std::string finish() &&;

private:
    void begin_member(std::string_view key);
    std::string m_out = "{";
    bool m_first = true;
};

/// Saves a settings file through "<name>.tmp" and a rename: "write {}: {}" names the
/// temporary file, "rename {}: {}" the target.
[[nodiscard]] std::expected<void, std::string> save_settings_file(const std::filesystem::path& target,
                                                                  std::string_view text);

}  // namespace brimvale::companion
