#include "desktop/error_box.h"

#include <string>

#include <windows.h>

#include "base/utf16.h"

namespace brimvale::desktop {

void show_error_box(std::string_view headline, std::string_view detail) {
    const std::wstring text = base::utf8_to_utf16(std::string(headline) + "\n\n" + std::string(detail));
    // In front of whatever is active: a start at login has no window of its own yet.
    (void)MessageBoxW(nullptr, text.c_str(), L"Brimvale Companion", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace brimvale::desktop
