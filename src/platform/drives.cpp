/*
 * Finds the folders behind drive letters and maps parsed Windows paths onto them.
 * existing_drive_roots takes a snapshot of a DriveMap, and map_through_drives works on that list
 * alone, without asking the map again.
 */
#include "platform/drives.h"

#include <system_error>

#include "base/path_text.h"

namespace brimvale::platform {

std::optional<std::filesystem::path> WineDriveMap::drive_root(char letter) const {
    if (!m_prefix || letter < 'A' || letter > 'Z') {
        return std::nullopt;
    }
    // Letter 'C' becomes the link name "c:".
    const char name[] = {static_cast<char>(letter - 'A' + 'a'), ':', '\0'};
    const std::filesystem::path link = *m_prefix / "dosdevices" / name;
    std::error_code ec;
    // Follows the link, so one whose target is missing counts as no drive.
    if (!std::filesystem::is_directory(link, ec)) {
        return std::nullopt;
    }
    auto resolved = std::filesystem::canonical(link, ec);
    if (ec) {
        return link;
    }
    return resolved;
}

void MemoryDriveMap::add(char letter, std::filesystem::path root) { m_roots[letter] = std::move(root); }

std::optional<std::filesystem::path> MemoryDriveMap::drive_root(char letter) const {
    auto it = m_roots.find(letter);
    if (it == m_roots.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<DriveRoot> existing_drive_roots(const DriveMap& drives) {
    std::vector<DriveRoot> roots;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if (auto root = drives.drive_root(letter)) {
            roots.push_back({letter, std::move(*root)});
        }
    }
    return roots;
}

// With C at /p/drive_c, the components Games and X give /p/drive_c/Games/X; no components give the
// root itself. Whether the result exists is not checked.
std::optional<std::filesystem::path> map_through_drives(const WindowsPath& path, std::span<const DriveRoot> drives) {
    if (!path.drive) {
        return std::nullopt;
    }
    for (const DriveRoot& drive : drives) {
        if (drive.letter != *path.drive) {
            continue;
        }
        std::filesystem::path mapped = drive.root;
        for (const std::string& name : path.components) {
            mapped /= base::path_from_utf8(name);
        }
        return mapped;
    }
    return std::nullopt;
}

}  // namespace brimvale::platform
