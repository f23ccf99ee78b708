#include "platform/drives.h"

#include "platform/wine.h"

namespace brimvale::platform {

std::unique_ptr<DriveMap> open_system_drive_map(const Environment& env) {
    return std::make_unique<WineDriveMap>(wine_prefix(env));
}

}  // namespace brimvale::platform
