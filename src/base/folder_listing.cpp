#include "base/folder_listing.h"

#include <system_error>

namespace brimvale::base {

std::vector<std::filesystem::directory_entry> list_folder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code ec;
    // An error of the listing itself ends the iterator: nothing after it can be reached.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_error;
        static_cast<void>(it->status(status_error));
        if (status_error) continue;
        entries.push_back(*it);
    }
    return entries;
}

}  // namespace brimvale::base
