#include "platform/drives.h"

#include <windows.h>

namespace brimvale::platform {
namespace {

// Only fixed drives: removable and network drives can take long to answer, and hold no game.
class FixedDriveMap final : public DriveMap {
public:
    [[nodiscard]] std::optional<std::filesystem::path> drive_root(char letter) const override {
        if (letter < 'A' || letter > 'Z') return std::nullopt;
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        if ((GetLogicalDrives() & (1u << (letter - 'A'))) == 0 || GetDriveTypeW(root) != DRIVE_FIXED) {
            return std::nullopt;
        }
        return std::filesystem::path(root);
    }
};

}  // namespace

std::unique_ptr<DriveMap> open_system_drive_map(const Environment&) { return std::make_unique<FixedDriveMap>(); }

}  // namespace brimvale::platform
