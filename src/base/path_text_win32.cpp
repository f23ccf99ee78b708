#include "base/path_text.h"

#include "base/utf16.h"

namespace brimvale::base {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(utf8_to_utf16(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return utf16_to_utf8(path.native()); }

std::string path_to_generic_utf8(const std::filesystem::path& path) { return utf16_to_utf8(path.generic_wstring()); }

}  // namespace brimvale::base
