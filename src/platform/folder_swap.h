#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brimvale::platform {

/// Replaces `target` by `staging` with renames alone, so that a file that cannot be deleted
/// never leaves `target` half deleted: moves the old folder (when there is one) into a new
/// folder of its own beside it ("<target>.old", or the first of "<target>.old2" ... that
/// nothing had), tagged as this swap's, renames `staging` into place, then deletes that folder;
/// what of it cannot be deleted stays there. When the second rename fails the old folder is put
/// back. A link at `target` is removed as a link, never moved, and what it leads to stays.
/// Errors read "{create|remove|rename} {path}: {system message}".
[[nodiscard]] std::expected<void, std::string> replace_folder(const std::filesystem::path& staging,
                                                              const std::filesystem::path& target);

/// Undoes a `replace_folder` that was cut short (killed, or both of its last renames failed)
/// after the old folder went aside and before the new one took its place: when nothing is at
/// `target` and an aside folder of an unfinished swap holds the old folder, renames it back.
/// True when it did. Error: "rename {path in the aside folder}: {system message}".
[[nodiscard]] std::expected<bool, std::string> restore_replaced_folder(const std::filesystem::path& target);

/// Deletes `staging` and, while something is at `target`, the aside folders that earlier
/// swaps of `target` left (only their own: tagged, or empty; a folder the player named so
/// stays). Gives "{path}: {system message}" for each one that could not be deleted; the next
/// call tries again.
[[nodiscard]] std::vector<std::string> remove_swap_leftovers(const std::filesystem::path& target,
                                                             const std::filesystem::path& staging);

/// For tests: called before each step `replace_folder` takes on the disk, with its name
/// ("create", "tag", "move aside", "move in", "put back", "untag", "remove"); an error it gives
/// fails that step as the system's would, and an exception stops the swap there, as a kill
/// does. Empty (the default): no hook.
using SwapStepHook = std::function<std::error_code(std::string_view step)>;
void set_swap_step_hook(SwapStepHook hook);

}  // namespace brimvale::platform
