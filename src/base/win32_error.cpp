/*
 * Turns Win32 error codes into readable UTF-8 text or a std::error_code.
 */
#include "base/win32_error.h"

#include <windows.h>

#include "base/utf16.h"

namespace brimvale::base {

std::string win32_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast. On failure length is 0 and buffer stays null, which leads to the "error 5" form
    // for code 5.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view text(buffer, length);
    // The closing full stop goes along with the line end: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
        text.remove_suffix(1);
    }
    std::string message = text.empty() ? "error " + std::to_string(code) : utf16_to_utf8(text);
    LocalFree(buffer);
    return message;
}

std::error_code last_win32_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

std::string last_win32_error_text() { return win32_error_text(GetLastError()); }

}  // namespace brimvale::base
