#pragma once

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

/// A registry file's text indexed by section, for many lookups: each reads only its key's
/// section. Finds what `find_reg_value` finds.
class RegFileIndex {
public:
    explicit RegFileIndex(std::string text);
    [[nodiscard]] std::optional<RegFileValue> find(std::string_view key, std::string_view value) const;

private:
    std::string m_text;
    /// Per section: the hash of its name in lower case and where its lines begin; sorted.
    std::vector<std::pair<std::size_t, std::size_t>> m_sections;
};

}  // namespace brimvale::platform
