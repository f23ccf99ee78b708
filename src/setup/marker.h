#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::setup {

/// What "AppMarker.lua" tells the addon: the program is present, and which account is linked.
struct AppMarker {
    std::string app_version;
    /// The linked account's name; absent when not linked or the name was not fetched.
    std::optional<std::string> linked_as;
    /// Whole Unix seconds when the record was made.
    std::uint64_t written_at = 0;
};

/// The whole text of "AppMarker.lua": three lines, each ended by a line feed.
[[nodiscard]] std::string app_marker_text(const AppMarker& marker);

/// A Lua string literal of `text`, which may come from the service: invalid UTF-8 is replaced
/// by U+FFFD, control characters (U+0000 to U+001F, U+007F to U+009F) are dropped, at most 64
/// characters are kept, then backslashes and double quotes are escaped. The result is always one
/// complete literal, whatever the text holds.
[[nodiscard]] std::string lua_quote(std::string_view text);

/// Writes "AppMarker.lua" into the addon folder "Brimvale" of an AddOns folder. Errors: "{folder}
/// is not installed" when that folder is missing, else the system's message of a failed write.
[[nodiscard]] std::expected<void, std::string> write_app_marker(const std::filesystem::path& addons_dir,
                                                                const AppMarker& marker);

}  // namespace brimvale::setup
