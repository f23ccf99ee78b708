#include "platform/env.h"

#include <windows.h>

#include "base/utf16.h"

namespace brimvale::platform {

std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
    const std::wstring wide_name = base::utf8_to_utf16(name);
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // A variable set to the empty text has size 1 (its NUL); a missing one 0 with an error.
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(size);
    return base::utf16_to_utf8(value);
}

}  // namespace brimvale::platform
