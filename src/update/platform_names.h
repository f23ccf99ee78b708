#pragma once

#include <string_view>

namespace brimvale::update {

/// File names of one platform's release: both programs and the ending of its package's name.
struct PlatformNames {
    std::string_view desktop_exe;
    std::string_view console_exe;
    std::string_view package_suffix;
    /// The system's name as messages show it.
    std::string_view system;

    friend constexpr bool operator==(const PlatformNames&, const PlatformNames&) = default;
};

inline constexpr PlatformNames k_windows_names{"Brimvale.exe", "brimvale-companion.exe", "-windows.zip", "Windows"};
// The desktop program is lower case on Linux: a file "Brimvale" could not stand beside the
// addon folder "Brimvale/" at the top of the package.
inline constexpr PlatformNames k_linux_names{"brimvale", "brimvale-companion", "-linux.zip", "Linux"};

#ifdef _WIN32
inline constexpr PlatformNames k_platform_names = k_windows_names;
#else
inline constexpr PlatformNames k_platform_names = k_linux_names;
#endif

}  // namespace brimvale::update
