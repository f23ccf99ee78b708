#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brimvale::desktop {

/// RGBA pixels, 8 bits a channel, rows from the top.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const Picture&, const Picture&) = default;
};

/// Decodes a PNG to RGBA; bytes that do not decode give a fully transparent 32 by 32 picture.
[[nodiscard]] Picture icon_from_png(std::span<const std::uint8_t> png);

/// The embedded pictures: the window icon (64 by 64), the logo (192 by 192) and the tray base
/// (32 by 32), as PNG bytes.
[[nodiscard]] std::span<const std::uint8_t> app_icon_png();
[[nodiscard]] std::span<const std::uint8_t> logo_png();
[[nodiscard]] std::span<const std::uint8_t> tray_base_png();

/// The window icon, decoded.
[[nodiscard]] Picture app_icon_image();

}  // namespace brimvale::desktop
