/*
 * Builds what the tray icon shows from a status: the base picture with a coloured dot, a tooltip
 * and a pause label. TrayRefreshes remembers the last status and paused flag, so a picture is
 * drawn only when one of them changes. The remaining helpers cut text to a UTF-16 limit and pass a
 * tray event on to the window.
 */
#include "desktop/tray.h"

#include <algorithm>

#include <fmt/format.h>

namespace brimvale::desktop {
namespace {

Rgb dot_colour(TrayStatus status) {
    switch (status) {
        case TrayStatus::Syncing: return palette::green;
        case TrayStatus::Attention: return Rgb{255, 184, 61};
        case TrayStatus::Error: return palette::red;
    }
    // Only a value outside the enumerators gets here; it shows as an error.
    return palette::red;
}

void paint(Picture& picture, std::size_t pixel, Rgb colour) {
    picture.rgba[pixel * 4 + 0] = colour.r;
    picture.rgba[pixel * 4 + 1] = colour.g;
    picture.rgba[pixel * 4 + 2] = colour.b;
    // Full alpha, with no blending: the dot stays solid even where the base is transparent.
    picture.rgba[pixel * 4 + 3] = 255;
}

}  // namespace

Picture draw_status_dot(Picture base, TrayStatus status) {
    // A 32x32 base puts the centre at (25, 25); pixel 24 is measured from its middle, 24.5, so dx
    // is -0.5.
    const double cx = static_cast<double>(base.width) - 7.0;
    const double cy = static_cast<double>(base.height) - 7.0;
    for (std::uint32_t y = 0; y < base.height; ++y) {
        for (std::uint32_t x = 0; x < base.width; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double d2 = dx * dx + dy * dy;
            const std::size_t pixel = std::size_t{y} * base.width + x;
            // Comparing squares needs no root: up to 36 is dot, up to 56.25 border, and pixels
            // beyond keep the base.
            if (d2 <= 6.0 * 6.0) {
                paint(base, pixel, dot_colour(status));
            } else if (d2 <= 7.5 * 7.5) {
                paint(base, pixel, palette::deep);  // the dot's border
            }
        }
    }
    return base;
}

std::optional<Picture> tray_icon_image(TrayStatus status) {
    return draw_status_dot(icon_from_png(tray_base_png()), status);
}

TrayLook first_tray_look() {
    return {.picture = tray_icon_image(TrayStatus::Attention), .tooltip = k_tray_title, .pause_label = "Pause sync"};
}

std::optional<TrayLook> TrayRefreshes::next(TrayStatus status, bool paused, std::string_view text) {
    // An empty optional equals no value, so the first call passes; a new text alone does not.
    if (m_last_paused == paused && m_last_status == status) return std::nullopt;
    m_last_status = status;
    m_last_paused = paused;
    return TrayLook{.picture = tray_icon_image(status),
                    .tooltip = fmt::format("{}: {}", k_tray_title, text),
                    .pause_label = paused ? "Resume sync" : "Pause sync"};
}

std::string fit_utf16(std::string_view text, std::size_t units) {
    std::size_t used = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // A lead byte tells the sequence's length; a stray byte counts as one (U+FFFD).
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t needed = lead >= 0xF0 ? 2 : 1;  // beyond the BMP: a surrogate pair
        // With 3 units, "a" and a four-byte character fit (1 + 2); with 2 units only "a" is kept,
        // never half a pair.
        if (used + needed > units) break;
        used += needed;
        at = std::min(text.size(), at + length);
    }
    return std::string(text.substr(0, at));
}

void show_window(WindowHandle& window, TrayEvent event) {
    if (event == TrayEvent::Open) {
        window.show();
        window.restore();
        window.focus();
    }
    window.request_repaint();
}

}  // namespace brimvale::desktop
