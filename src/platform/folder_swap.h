#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brimvale::platform {

/// Replaces `target` by `staging` with renames alone, so that a file that cannot be deleted
/// never leaves `target` half deleted: moves the old folder (when there is one) into a new
/// folder of its own beside it ("<target>.old", or the first of "<target>.old2" ... that
/// nothing had), renames `staging` into place, then deletes that folder; what of it cannot be
/// deleted stays there. When the second rename fails the old folder is put back. A link at
/// `target` is removed as a link, never moved, and what it leads to stays.
/// Errors read "{create|remove|rename} {path}: {system message}".
[[nodiscard]] std::expected<void, std::string> replace_folder(const std::filesystem::path& staging,
                                                              const std::filesystem::path& target);

}  // namespace brimvale::platform
