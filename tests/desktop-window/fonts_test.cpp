#include "desktop/fonts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "base/utf8.h"

// The system's fontconfig (2.14) keeps a few hundred bytes of its first match unreachable;
// that is not ours to find.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace brimvale::desktop {
namespace {

/// Whether the face draws every character of `text` with a glyph of its own.
bool draws(ImFont* font, std::u32string_view text) {
    for (const char32_t c : text) {
        if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) return false;
    }
    return true;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) base::append_utf8(out, c);
    return out;
}

class Fonts : public ::testing::Test {
protected:
    void rebuild() {
        ASSERT_TRUE(fonts.needs_rebuild());
        fonts.rebuild(atlas);
    }
    ImFontAtlas atlas;
    FontSet fonts{system_font_source(), 1};
};

TEST_F(Fonts, NamesInAnyScriptGetTheirGlyphsAtTheNextRebuild) {
    struct Case {
        FontKey key;
        std::u32string text;
    };
    const std::vector<Case> cases{
        {{}, U"李小龍-燃烧之刃"},                                      // from the system's CJK font
        {{.strong = true}, U"Ἀθηνᾶ"},                                 // Greek Extended, from DejaVu itself
        {{.size = TextSize::Large, .strong = true}, U"Алексей"},      // big faces carry Latin only at first
        {{.size = TextSize::Code, .monospace = true}, U"名字 › …"},
    };
    rebuild();
    for (const Case& c : cases) fonts.check_text(c.key, utf8(c.text));
    rebuild();
    for (const Case& c : cases) EXPECT_TRUE(draws(fonts.font(c.key), c.text)) << utf8(c.text);
    // Each face got only what its own texts needed.
    EXPECT_FALSE(draws(fonts.font({}), U"Ἀ"));
    EXPECT_TRUE(draws(fonts.font({}), U"Жω·"));
}

/// The ink of a glyph in the built atlas: the sum of its texels' coverage.
long ink(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    long sum = 0;
    const int x0 = static_cast<int>(glyph.U0 * static_cast<float>(atlas.TexWidth) + 0.5F);
    const int x1 = static_cast<int>(glyph.U1 * static_cast<float>(atlas.TexWidth) + 0.5F);
    const int y0 = static_cast<int>(glyph.V0 * static_cast<float>(atlas.TexHeight) + 0.5F);
    const int y1 = static_cast<int>(glyph.V1 * static_cast<float>(atlas.TexHeight) + 0.5F);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) sum += atlas.TexPixelsAlpha8[y * atlas.TexWidth + x];
    }
    return sum;
}

TEST_F(Fonts, AStrongFaceDrawsFallbackCharactersBold) {
    rebuild();
    const std::string name = utf8(U"李小龍 Alex");
    fonts.check_text({}, name);
    fonts.check_text({.strong = true}, name);
    rebuild();
    for (const char32_t c : std::u32string_view(U"李小龍")) {
        const ImFontGlyph* regular = fonts.font({})->FindGlyphNoFallback(static_cast<ImWchar>(c));
        const ImFontGlyph* strong = fonts.font({.strong = true})->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(regular, nullptr);
        ASSERT_NE(strong, nullptr);
        EXPECT_GT(ink(atlas, *strong), ink(atlas, *regular) * 6 / 5) << utf8(std::u32string(1, c));
        EXPECT_GT(strong->X1 - strong->X0, regular->X1 - regular->X0);
        EXPECT_EQ(strong->AdvanceX, regular->AdvanceX);
    }
}

TEST_F(Fonts, ACharacterNoFontHasIsLookedForOnce) {
    rebuild();
    const std::string unassigned = utf8(U"a\u0378b");
    fonts.check_text({}, unassigned);
    rebuild();
    fonts.check_text({}, unassigned);
    EXPECT_FALSE(fonts.needs_rebuild());
}

TEST_F(Fonts, AFaceIsBuiltWhenFirstAskedForAndAtTheWindowsScale) {
    rebuild();
    const FontKey large{.size = TextSize::Large, .strong = true};
    ImFont* stand_in = fonts.font(large);
    ASSERT_NE(stand_in, nullptr);
    EXPECT_EQ(stand_in->FontSize, 20.0F);  // the strong heading is nearest
    rebuild();
    EXPECT_EQ(fonts.font(large)->FontSize, 26.0F);

    fonts.set_scale(2);
    rebuild();
    EXPECT_EQ(fonts.font({})->FontSize, 30.0F);
    EXPECT_EQ(fonts.font(large)->FontSize, 52.0F);
}

}  // namespace
}  // namespace brimvale::desktop
