/*
 * Probes drive roots through the Windows API and maps path texts, leaving those without a listed
 * drive as written.
 */
#include "platform/drives.h"

#include <windows.h>

#include "base/path_text.h"

namespace brimvale::platform {
namespace {

class SystemDriveMap final : public DriveMap {
public:
    [[nodiscard]] std::optional<std::filesystem::path> drive_root(char letter) const override {
        if (letter < 'A' || letter > 'Z') return std::nullopt;
        // The backslash matters: "C:" alone would mean the current folder on that drive.
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        // A drive without its medium (an empty card reader) answers at once instead of asking
        // the player to insert one.
        DWORD previous = 0;
        const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous) != 0;
        const DWORD attributes = GetFileAttributesW(root);
        // Restored only if the change succeeded, since otherwise previous holds no saved mode.
        if (quiet) SetThreadErrorMode(previous, nullptr);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return std::nullopt;
        }
        return std::filesystem::path(root);
    }
};

}  // namespace

std::unique_ptr<DriveMap> open_system_drive_map(const Environment&) { return std::make_unique<SystemDriveMap>(); }

std::optional<std::filesystem::path> map_windows_path(std::string_view text, std::span<const DriveRoot> drives) {
    // No value covers both a text without a drive letter and a drive not in the list; either falls
    // through to the text itself.
    if (auto mapped = map_through_drives(parse_windows_path(text), drives)) {
        return mapped;
    }
    return base::path_from_utf8(text);
}

}  // namespace brimvale::platform
