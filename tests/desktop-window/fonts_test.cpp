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
