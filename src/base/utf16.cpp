/*
 * Converts between UTF-8 and UTF-16 by calling the Windows converter twice, first with no buffer
 * to learn the length, then to fill a string of that size.
 */
#include "base/utf16.h"

#include <windows.h>

namespace brimvale::base {

std::wstring utf8_to_utf16(std::string_view text) {
    // The converter treats a length of zero as an error, so empty text never reaches it.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

std::string utf16_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), narrow, nullptr, nullptr);
    return out;
}

}  // namespace brimvale::base
