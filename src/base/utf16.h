#pragma once

// Windows only: the texts of the Windows API are UTF-16 in wchar_t.
#include <string>
#include <string_view>

namespace brimvale::base {

/// UTF-8 as UTF-16; ill-formed bytes become U+FFFD.
[[nodiscard]] std::wstring utf8_to_utf16(std::string_view text);

/// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::wstring_view text);

}  // namespace brimvale::base
