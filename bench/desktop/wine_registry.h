#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brimvale::desktop::bench {

/// A Wine prefix's "system.reg" of about `bytes` bytes in Wine's layout: the file header, then
/// sections of classes, COM servers and interfaces, uninstall entries and services, each with
/// its time line and string, expandable, dword and wrapped hex values, as a prefix with a few
/// programs installed holds them. Among them, in the middle, the game's key with `install_path`
/// (a Windows path) as its InstallPath.
[[nodiscard]] std::string generate_system_reg(std::size_t bytes, std::string_view install_path);

}  // namespace brimvale::desktop::bench
