#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brimvale::platform {

/// What a value of a Wine text registry file holds.
struct RegFileValue {
    /// The decoded text of a string value (plain or expandable); no value for other types.
    std::optional<std::string> text;
};

/// Finds a value in the text of a Wine registry file ("system.reg", "user.reg"): the section
/// "[key]" (names relative to the file's hive, compared without regard to ASCII case) and in it
/// the line of `value` ("@" stands for the empty name). Escapes are decoded, UTF-16 escapes to
/// UTF-8. No value when the key or the value is not in the text.
[[nodiscard]] std::optional<RegFileValue> find_reg_value(std::string_view reg_text, std::string_view key,
                                                         std::string_view value);

}  // namespace brimvale::platform
