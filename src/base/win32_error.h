#pragma once

// Windows only.
#include <string>
#include <system_error>

namespace brimvale::base {

/// The system's message for a Win32 error code (GetLastError, LSTATUS), as UTF-8 without the
/// line end; "error {code}" when the system has none.
[[nodiscard]] std::string win32_error_text(unsigned long code);

/// GetLastError() as an error code of the system category.
[[nodiscard]] std::error_code last_win32_error();

/// win32_error_text of GetLastError().
[[nodiscard]] std::string last_win32_error_text();

}  // namespace brimvale::base
