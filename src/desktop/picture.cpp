/*
 * Decodes PNG bytes through stb_image into a picture that owns its RGBA pixels, with a blank
 * picture in place of an error.
 */
#include "desktop/picture.h"

#include <limits>
#include <memory>

#include <stb_image.h>

namespace brimvale::desktop {

Picture icon_from_png(std::span<const std::uint8_t> png) {
    constexpr std::uint32_t k_fallback_side = 32;
    const Picture transparent{
        .width = k_fallback_side,
        .height = k_fallback_side,
        .rgba = std::vector<std::uint8_t>(std::size_t{k_fallback_side} * k_fallback_side * 4, 0),
    };
    // stb_image takes the length as an int, so a longer span would not survive the cast below.
    if (png.empty() || png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return transparent;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The 4 makes the decoder deliver four channels whatever the file holds; the size below relies
    // on it.
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4),
        stbi_image_free);
    if (!pixels || width <= 0 || height <= 0) return transparent;
    // Widened before multiplying, so the product is not computed in int: 64 by 64 gives 16384
    // bytes.
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return Picture{
        .width = static_cast<std::uint32_t>(width),
        .height = static_cast<std::uint32_t>(height),
        .rgba = std::vector<std::uint8_t>(pixels.get(), pixels.get() + size),
    };
}

Picture app_icon_image() { return icon_from_png(app_icon_png()); }

}  // namespace brimvale::desktop
