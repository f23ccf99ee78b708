#include "base/path_text.h"

namespace brimvale::base {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::string path_to_generic_utf8(const std::filesystem::path& path) { return path.generic_string(); }

}  // namespace brimvale::base
