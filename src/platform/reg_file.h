#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale::platform {

/// What a value of a Wine text registry file holds.
struct RegFileValue {
    /// The decoded text of a string value (plain or expandable); no value for other types.
    std::optional<std::string> text;
    friend bool operator==(const RegFileValue&, const RegFileValue&) = default;
};

/// Finds a value in the text of a Wine registry file ("system.reg", "user.reg"): the section
/// "[key]" (names relative to the file's hive, compared without regard to ASCII case) and in it
/// the line of `value` ("@" stands for the empty name). Escapes are decoded, UTF-16 escapes to
/// UTF-8. No value when the key or the value is not in the text.
[[nodiscard]] std::optional<RegFileValue> find_reg_value(std::string_view reg_text, std::string_view key,
                                                         std::string_view value);

/// A registry file indexed by section, for many lookups, without keeping its text (a prefix's
/// "system.reg" runs to megabytes): each lookup reads its key's section from the file again.
/// Finds what `find_reg_value` finds in the file's text.
class RegFileIndex {
public:
    /// Reads the file once, a block at a time. The system's message when it cannot be read.
    [[nodiscard]] static std::expected<RegFileIndex, std::string> of_file(const std::filesystem::path& path);
    /// None also when the file can no longer be read.
    [[nodiscard]] std::optional<RegFileValue> find(std::string_view key, std::string_view value) const;

private:
    explicit RegFileIndex(std::filesystem::path path) : m_path(std::move(path)) {}
    void add_section(std::string_view header_line, std::uint64_t offset);
    /// The section's header line and its lines, read from `offset` up to the next header.
    [[nodiscard]] std::optional<std::string> read_section(std::uint64_t offset) const;

    std::filesystem::path m_path;
    /// Per section: the hash of its name in lower case and where its header line begins; sorted.
    std::vector<std::pair<std::size_t, std::uint64_t>> m_sections;
};

}  // namespace brimvale::platform
