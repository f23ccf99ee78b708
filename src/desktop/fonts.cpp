#include "desktop/fonts.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace brimvale::desktop {
namespace {

// Latin with its extensions, Greek, Cyrillic, general punctuation ("…", "›"), currency signs and
// the replacement character: what the window's own texts and most names need. Other scripts come
// from fallback fonts once a text needs them.
constexpr ImWchar k_base_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF,
    0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0,
};

/// A face that stb_truetype can read.
bool is_outline_font(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const std::string_view name(reinterpret_cast<const char*>(format));
    return name == "TrueType" || name == "CFF";
}

std::optional<FontFile> file_of(FcPattern* font) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return FontFile{reinterpret_cast<const char*>(file), index};
}

class FontconfigSource final : public FontSource {
public:
    std::optional<FontFile> face(bool strong, bool monospace) override {
        FcPattern* pattern = FcPatternCreate();
        const char* family = monospace ? "DejaVu Sans Mono" : "DejaVu Sans";
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pattern, FC_WEIGHT, strong ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) return std::nullopt;
        std::optional<FontFile> file = is_outline_font(match) ? file_of(match) : std::nullopt;
        FcPatternDestroy(match);
        return file;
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
        FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcCharSetDestroy(wanted);
        FcPatternDestroy(pattern);
        if (fonts == nullptr) return found;
        for (const char32_t c : code_points) {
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
};

/// The built face that best stands in for `key`: the same size first, then body text.
int stand_in_score(const FontKey& built, const FontKey& key) {
    return (built.size == key.size ? 4 : 0) + (built.monospace == key.monospace ? 2 : 0) +
           (built.strong == key.strong ? 1 : 0);
}

}  // namespace

float font_points(TextSize size) {
    switch (size) {
        case TextSize::Body: return 15;
        case TextSize::Small: return 12.5F;
        case TextSize::Heading: return 20;
        case TextSize::Large: return 26;
        case TextSize::Code: return 30;
    }
    return 15;
}

std::unique_ptr<FontSource> system_font_source() { return std::make_unique<FontconfigSource>(); }

struct FontSet::Extra {
    FontFile file;
    std::vector<ImWchar> ranges;
};

FontSet::FontSet(std::unique_ptr<FontSource> source, float scale) : m_source(std::move(source)), m_scale(scale) {
    // What the first screens draw, so that their first frame needs no rebuild.
    for (const FontKey key : {FontKey{}, FontKey{.strong = true}, FontKey{.size = TextSize::Small},
                              FontKey{.size = TextSize::Heading, .strong = true}}) {
        m_wanted.insert(key);
    }
}

FontSet::~FontSet() = default;

ImFont* FontSet::font(const FontKey& key) {
    const Face* best = nullptr;
    for (const Face& face : m_faces) {
        if (face.key == key) return face.font;
        if (!best || stand_in_score(face.key, key) > stand_in_score(best->key, key)) best = &face;
    }
    if (m_wanted.insert(key).second) m_dirty = true;
    return best ? best->font : nullptr;
}

void FontSet::check_text(const ImFont* font, std::string_view text) {
    if (font == nullptr) return;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, at, end);
        at += length > 0 ? length : 1;
        if (c < 0x80 || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
        if (m_unavailable.contains(c) || m_extra.contains(c)) continue;
        m_missing.insert(c);
    }
}

bool FontSet::needs_rebuild() const { return m_dirty || !m_missing.empty(); }

void FontSet::set_scale(float scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    m_dirty = true;
}

std::vector<std::uint8_t>* FontSet::file_data(const std::filesystem::path& path) {
    auto [it, added] = m_data.try_emplace(path);
    if (added) {
        std::ifstream in(path, std::ios::binary);
        it->second.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return it->second.empty() ? nullptr : &it->second;
}

void FontSet::find_fallbacks() {
    if (m_missing.empty()) return;
    auto found = m_source->fallback(m_missing);
    for (const char32_t c : m_missing) {
        auto it = found.find(c);
        if (it == found.end()) {
            m_unavailable.insert(c);
        } else {
            m_extra.insert_or_assign(c, std::move(it->second));
        }
    }
    m_missing.clear();
}

void FontSet::add_face(ImFontAtlas& atlas, const FontKey& key, const std::vector<Extra>& extras) {
    const float pixels = std::max(1.0F, std::round(font_points(key.size) * m_scale));
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* font = nullptr;
    const std::optional<FontFile> face = m_source->face(key.strong, key.monospace);
    std::vector<std::uint8_t>* data = face ? file_data(face->path) : nullptr;
    if (data != nullptr) {
        config.FontNo = face->index;
        font = atlas.AddFontFromMemoryTTF(data->data(), static_cast<int>(data->size()), pixels, &config,
                                          k_base_ranges);
    } else {
        ImFontConfig fallback;
        fallback.SizePixels = pixels;
        font = atlas.AddFontDefault(&fallback);
    }
    config.MergeMode = true;
    for (const Extra& extra : extras) {
        std::vector<std::uint8_t>* extra_data = file_data(extra.file.path);
        if (extra_data == nullptr) continue;
        config.FontNo = extra.file.index;
        atlas.AddFontFromMemoryTTF(extra_data->data(), static_cast<int>(extra_data->size()), pixels, &config,
                                   extra.ranges.data());
    }
    m_faces.push_back(Face{key, font});
}

void FontSet::rebuild(ImFontAtlas& atlas) {
    find_fallbacks();
    std::vector<Extra> extras;
    for (const auto& [c, file] : m_extra) {
        auto it = std::ranges::find(extras, file, &Extra::file);
        if (it == extras.end()) it = extras.insert(extras.end(), Extra{file, {}});
        it->ranges.push_back(static_cast<ImWchar>(c));
        it->ranges.push_back(static_cast<ImWchar>(c));
    }
    for (Extra& extra : extras) extra.ranges.push_back(0);

    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;
    m_faces.clear();
    for (const FontKey& key : m_wanted) add_face(atlas, key, extras);
    atlas.Build();
    // The glyphs are in the atlas now; the files' data and the ranges are not read again.
    atlas.ClearInputData();
    m_data.clear();
    m_dirty = false;
}

}  // namespace brimvale::desktop
