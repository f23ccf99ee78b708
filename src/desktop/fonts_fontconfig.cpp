// The system's fonts on Linux, through fontconfig.
#include "desktop/fonts.h"

#include <string_view>

#include <fontconfig/fontconfig.h>

namespace brimvale::desktop {
namespace {

/// A face that stb_truetype can read.
bool is_outline_font(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const std::string_view name(reinterpret_cast<const char*>(format));
    // The string belongs to the pattern, so it is compared before the pattern goes. Bitmap formats
    // give other names and are turned down here.
    return name == "TrueType" || name == "CFF";
}

// The path is copied out of the pattern, so the result outlives it. A pattern without a file gives
// none; one without an index counts as face 0 of its file.
std::optional<FontFile> file_of(FcPattern* font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return FontFile{reinterpret_cast<const char*>(file), index};
}

// `face` stores the character set of each file it gives, and `covers` answers from that store
// without opening the file.
class FontconfigSource final : public FontSource {
public:
    ~FontconfigSource() override {
        for (auto& [file, charset] : m_charsets) FcCharSetDestroy(charset);
    }

    std::optional<FontFile> face(bool strong, bool monospace) override {
        FcPattern* pattern = FcPatternCreate();
        const char* family = monospace ? "DejaVu Sans Mono" : "DejaVu Sans";
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pattern, FC_WEIGHT, strong ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        // The configuration's rules go in first and the defaults fill what is still unset;
        // `FcFontMatch` expects both to have been applied.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // fontconfig answers with the nearest font it has, so without DejaVu this can be a face of
        // another family.
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) return std::nullopt;
        std::optional<FontFile> file = is_outline_font(match) ? file_of(match) : std::nullopt;
        FcCharSet* charset = nullptr;
        // The set belongs to `match`, which is destroyed below; the copy holds a reference of its
        // own. A file already stored is passed over, since a second copy would have no place in
        // the map and never be released.
        if (file && !m_charsets.contains(*file) && FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch) {
            m_charsets.emplace(*file, FcCharSetCopy(charset));
        }
        FcPatternDestroy(match);
        return file;
    }

    bool covers(const FontFile& file, char32_t c) override {
        const auto it = m_charsets.find(file);
        // A file that `face` never gave has no entry and covers nothing.
        return it != m_charsets.end() && FcCharSetHasChar(it->second, c);
    }

    std::map<char32_t, FontFile> fallback(const std::set<char32_t>& code_points) override {
        std::map<char32_t, FontFile> found;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        FcCharSet* wanted = FcCharSetCreate();
        for (const char32_t c : code_points) FcCharSetAddChar(wanted, c);
        // Fonts that cover more of the wanted characters sort first.
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // Untrimmed, so the list also keeps fonts that add no new characters to those before them.
        FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcCharSetDestroy(wanted);
        FcPatternDestroy(pattern);
        if (fonts == nullptr) return found;
        for (const char32_t c : code_points) {
            // The first outline font in the sorted order that has the character wins. A character
            // that none has gets no entry.
            for (int i = 0; i < fonts->nfont; ++i) {
                FcPattern* font = fonts->fonts[i];
                FcCharSet* charset = nullptr;
                if (!is_outline_font(font) || FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
                    !FcCharSetHasChar(charset, c)) {
                    continue;
                }
                if (auto file = file_of(font)) found.emplace(c, std::move(*file));
                break;
            }
        }
        FcFontSetDestroy(fonts);
        return found;
    }

private:
    // Owned references, released by the destructor.
    std::map<FontFile, FcCharSet*> m_charsets;
};

}  // namespace

std::unique_ptr<FontSource> system_font_source() { return std::make_unique<FontconfigSource>(); }

}  // namespace brimvale::desktop
