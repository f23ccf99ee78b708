#include "platform/browser.h"

#include <windows.h>

#include <shellapi.h>

#include "base/utf16.h"
#include "base/win32_error.h"

namespace brimvale::platform {

std::expected<void, std::string> open_in_browser(std::string_view url) {
    const std::wstring target = base::utf8_to_utf16(url);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors; the common ones are also Win32 error codes.
    if (result <= 32) return std::unexpected("cannot open the browser: " + base::win32_error_text(static_cast<unsigned long>(result)));
    return {};
}

}  // namespace brimvale::platform
