#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/winpath.h"

namespace brimvale::platform {

/// Where the drive letters of Windows paths lead on this system.
class DriveMap {
public:
    virtual ~DriveMap() = default;
    /// The existing folder that the root of drive `letter` (upper case, 'A' to 'Z') stands for;
    /// no value when the drive does not exist here.
    [[nodiscard]] virtual std::optional<std::filesystem::path> drive_root(char letter) const = 0;
};

/// The drives of a Wine prefix: its "dosdevices" folder links "c:" and the other letters to
/// real folders. Without a prefix no drive exists. Roots are returned with their links
/// resolved, so that "C:\Games" and the prefix's "drive_c/Games" name one folder.
class WineDriveMap final : public DriveMap {
public:
    explicit WineDriveMap(std::optional<std::filesystem::path> prefix) : m_prefix(std::move(prefix)) {}
    [[nodiscard]] std::optional<std::filesystem::path> drive_root(char letter) const override;

private:
    std::optional<std::filesystem::path> m_prefix;
};

/// Drives given by hand, for tests.
class MemoryDriveMap final : public DriveMap {
public:
    void add(char letter, std::filesystem::path root);
    [[nodiscard]] std::optional<std::filesystem::path> drive_root(char letter) const override;

private:
    std::map<char, std::filesystem::path> m_roots;
};

/// The drives of this system: on Windows every drive whose root is a folder now, whatever its
/// kind (fixed, removable, network), with roots such as "C:\"; on Linux those of the user's
/// Wine prefix.
[[nodiscard]] std::unique_ptr<DriveMap> open_system_drive_map(const Environment& env);

struct DriveRoot {
    char letter;  // upper case
    std::filesystem::path root;
    friend bool operator==(const DriveRoot&, const DriveRoot&) = default;
};

/// The drives C: to Z: that exist, in letter order.
[[nodiscard]] std::vector<DriveRoot> existing_drive_roots(const DriveMap& drives);

/// The folder below its drive's root that a path with a drive letter names; no value when the
/// path has no drive letter or its drive is not in `drives`.
[[nodiscard]] std::optional<std::filesystem::path> map_through_drives(const WindowsPath& path,
                                                                      std::span<const DriveRoot> drives);

/// The folder a path text names on this system. A text whose drive is in `drives` is taken the
/// Windows way (either separator) below that drive's root. On Windows any other text is used
/// as it is written (another drive letter, a share "\\server\share", a long path "\\?\..."),
/// since the system reads those itself. On Linux a text with another drive letter, and a
/// share, have no value; any other text is a path of this system already and comes back
/// unchanged.
[[nodiscard]] std::optional<std::filesystem::path> map_windows_path(std::string_view text,
                                                                    std::span<const DriveRoot> drives);

}  // namespace brimvale::platform
