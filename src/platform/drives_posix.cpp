/*
 * Takes the system's drives from the Wine prefix and maps path texts for Linux.
 */
#include "platform/drives.h"

#include "base/path_text.h"
#include "platform/wine.h"

namespace brimvale::platform {

std::unique_ptr<DriveMap> open_system_drive_map(const Environment& env) {
    return std::make_unique<WineDriveMap>(wine_prefix(env));
}

std::optional<std::filesystem::path> map_windows_path(std::string_view text, std::span<const DriveRoot> drives) {
    const WindowsPath parsed = parse_windows_path(text);
    // Returned even without a value, so an unknown drive is not mistaken for a local file name.
    if (parsed.drive) {
        return map_through_drives(parsed, drives);
    }
    if (parsed.unc) {
        return std::nullopt;
    }
    return base::path_from_utf8(text);
}

}  // namespace brimvale::platform
