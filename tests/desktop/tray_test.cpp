/*
 * Compares status pictures with the base icon pixel by pixel, and checks how tooltip text is cut
 * to a number of UTF-16 units. The expected geometry is a disc of radius 6 around (25, 25), a
 * border out to 7.5, and the untouched base beyond that. One test samples a few points for three
 * statuses over the real base; another walks the whole picture over a base that did not decode.
 */
#include "desktop/tray.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace brimvale::desktop {
namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

Rgba opaque(Rgb colour) { return {colour.r, colour.g, colour.b, 255}; }

Rgba pixel(const Picture& picture, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without padding, four bytes a pixel: in a picture 32 wide, (25, 18)
    // starts at (18 * 32 + 25) * 4 = 2404. There is no bounds check, so the tests assert the size
    // first.
    const std::size_t i = (std::size_t{y} * picture.width + x) * 4;
    return {picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2], picture.rgba[i + 3]};
}

struct DotCase {
    TrayStatus status;
    Rgb colour;
};
const DotCase k_dots[] = {
    {TrayStatus::Syncing, {127, 224, 181}},
    {TrayStatus::Attention, {255, 184, 61}},
    {TrayStatus::Error, {229, 72, 77}},
};

TEST(TrayPicture, TheStatusDotWithItsBorderSitsOnTheBaseAtTheBottomRight) {
    const Picture base = icon_from_png(tray_base_png());
    ASSERT_EQ(base.width, 32u);
    ASSERT_EQ(base.height, 32u);
    for (const DotCase& dot : k_dots) {
        SCOPED_TRACE(static_cast<int>(dot.status));
        const auto picture = tray_icon_image(dot.status);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, 32u);
        ASSERT_EQ(picture->height, 32u);
        EXPECT_EQ(pixel(*picture, 25, 25), opaque(dot.colour));  // the centre (W - 7, H - 7)
        EXPECT_EQ(pixel(*picture, 20, 25), opaque(dot.colour));  // 4.5 away
        EXPECT_EQ(pixel(*picture, 31, 25), opaque(Rgb{11, 35, 33}));  // 6.5 away: the border
        EXPECT_EQ(pixel(*picture, 25, 18), opaque(Rgb{11, 35, 33}));
        EXPECT_EQ(pixel(*picture, 0, 0), pixel(base, 0, 0));
        EXPECT_EQ(pixel(*picture, 17, 25), pixel(base, 17, 25));  // 8.5 away: the base
    }
}

TEST(TrayPicture, ACorruptBaseGivesATransparentPictureWithOnlyTheDotAndItsBorder) {
    // Starts like a PNG signature and then departs from it, so decoding fails on content and not
    // on an empty input.
    const std::vector<std::uint8_t> corrupt{0x89, 'P', 'N', 'G', 0, 1, 2};
    const Picture picture = draw_status_dot(icon_from_png(corrupt), TrayStatus::Error);
    ASSERT_EQ(picture.width, 32u);
    ASSERT_EQ(picture.height, 32u);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            // Measured from the middle of the pixel, hence the 0.5: (31, 25) gives hypot(6.5,
            // 0.5), about 6.52, which is past 6 and within 7.5, so border.
            const double d = std::hypot(x + 0.5 - 25.0, y + 0.5 - 25.0);
            const Rgba expected = d <= 6.0   ? opaque(Rgb{229, 72, 77})
                                  : d <= 7.5 ? opaque(Rgb{11, 35, 33})
                                             : Rgba{0, 0, 0, 0};
            // ASSERT ends the test at the first wrong pixel, where EXPECT could report up to 1024
            // of them.
            ASSERT_EQ(pixel(picture, x, y), expected) << x << "," << y;
        }
    }
}

TEST(TrayTooltip, IsCutBetweenCharactersToTheUtf16UnitsItHas) {
    struct Case {
        std::string_view text;
        std::size_t units;
        std::string_view kept;
    };
    const Case cases[] = {
        {"Brimvale Companion: Synced", 127, "Brimvale Companion: Synced"},
        {"abcdef", 3, "abc"},
        // Cyrillic and CJK take one unit each, whatever their UTF-8 length.
        {"\u0410\u0431\u0432", 2, "\u0410\u0431"},
        {"a\u9b54\u517d", 2, "a\u9b54"},
        // A character beyond the BMP takes a surrogate pair, never half of one.
        {"ab\U0001F600c", 3, "ab"},
        {"ab\U0001F600c", 4, "ab\U0001F600"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fit_utf16(c.text, c.units), c.kept);
    }
}

}  // namespace
}  // namespace brimvale::desktop
