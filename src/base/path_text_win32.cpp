/*
 * Converts between UTF-8 text and the UTF-16 of Windows paths, and has the system complete
 * relative ones.
 */
#include "base/path_text.h"

#include <string>

#include <windows.h>

#include "base/utf16.h"

namespace brimvale::base {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(utf8_to_utf16(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return utf16_to_utf8(path.native()); }

std::string path_to_generic_utf8(const std::filesystem::path& path) { return utf16_to_utf8(path.generic_wstring()); }

// std::filesystem::absolute takes a share for a folder of the current drive.
std::optional<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return std::nullopt;
        // On success the length leaves out the closing null, but for a buffer too small it
        // includes it. A path of 299 characters first returns 300, the buffer grows to that, and
        // the next call returns 299.
        if (length < full.size()) {
            full.resize(length);
            return std::filesystem::path(std::move(full));
        }
        full.resize(length);
    }
}

}  // namespace brimvale::base
