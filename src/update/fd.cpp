/*
 * Overwrites a file in place, opened with owner-only access, and reports the first step that
 * fails.
 */
#include "update/fd.h"

#include "base/file.h"

namespace brimvale::update {

std::expected<void, std::string> write_file_over(const std::filesystem::path& path, std::string_view text) {
    auto file = base::File::open(path, base::File::Access::Write, base::FileAccess::OwnerOnly);
    if (!file) return std::unexpected(file.error().message());
    if (auto written = file->write_all(text); !written) return std::unexpected(written.error().message());
    // Closed explicitly because a write error may surface only now, and a destructor could not
    // return it.
    if (auto closed = file->close(); !closed) return std::unexpected(closed.error().message());
    return {};
}

}  // namespace brimvale::update
