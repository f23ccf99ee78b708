#pragma once

#include <filesystem>
#include <vector>

namespace brimvale::base {

/// The entries of a folder in the order the system lists them. An entry whose status (links
/// followed) cannot be read, such as a dangling link or a link loop, is skipped and the listing
/// goes on. A folder that cannot be listed gives none; a listing the system breaks off with an
/// error gives the entries read until then.
[[nodiscard]] std::vector<std::filesystem::directory_entry> list_folder(const std::filesystem::path& folder);

}  // namespace brimvale::base
