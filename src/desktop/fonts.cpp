#include "desktop/fonts.h"

#include "base/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include <imgui.h>
#include <imgui_internal.h>

namespace brimvale::desktop {
namespace {

// Latin-1 with the general punctuation ("…", "›", "–") and the euro sign in every face; Latin
// Extended, Greek and Cyrillic too in body and small text, where names appear. Characters beyond
// these are added to a face when one of its texts needs them.
constexpr ImWchar k_latin[] = {0x0020, 0x00FF, 0x2010, 0x205E, 0x20AC, 0x20AC, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar k_names[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2010,
                               0x205E, 0x20AC, 0x20AC, 0xFFFD, 0xFFFD, 0};

const ImWchar* base_ranges(const FontKey& key) {
    return key.size == TextSize::Body || key.size == TextSize::Small ? k_names : k_latin;
}

bool in_ranges(const ImWchar* ranges, char32_t c) {
    for (; ranges[0] != 0; ranges += 2) {
        if (c >= ranges[0] && c <= ranges[1]) return true;
    }
    return false;
}

/// The built face that best stands in for `key`: the same kind of face, then the nearest size.
bool stands_in_better(const FontKey& candidate, const FontKey& best, const FontKey& key) {
    const auto rank = [&](const FontKey& built) {
        return std::tuple(built.monospace == key.monospace, -std::abs(font_points(built.size) - font_points(key.size)),
                          built.strong == key.strong);
    };
    return rank(candidate) > rank(best);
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

FontSet::FontSet(std::unique_ptr<FontSource> source, float scale) : m_source(std::move(source)), m_scale(scale) {
    // What the first screens draw, so that their first frame needs no rebuild.
    for (const FontKey key : {FontKey{}, FontKey{.strong = true}, FontKey{.size = TextSize::Small},
                              FontKey{.size = TextSize::Heading, .strong = true}}) {
        m_wanted.try_emplace(key);
    }
}

FontSet::~FontSet() = default;

ImFont* FontSet::font(const FontKey& key) {
    const Face* best = nullptr;
    for (const Face& face : m_faces) {
        if (face.key == key) return face.font;
        if (!best || stands_in_better(face.key, best->key, key)) best = &face;
    }
    if (m_wanted.try_emplace(key).second) m_dirty = true;
    return best ? best->font : nullptr;
}

void FontSet::check_text(const FontKey& key, std::string_view text) {
    const auto face = std::ranges::find(m_faces, key, &Face::key);
    const ImFont* font = face != m_faces.end() ? face->font : nullptr;
    std::set<char32_t>* noted = nullptr;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, at, end);
        at += length > 0 ? length : 1;
        if (c < 0x80 || (font != nullptr && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr)) continue;
        if (noted == nullptr) noted = &m_wanted[key];
        // Noted before: it is added at the next rebuild, or no font has it.
        if (noted->insert(c).second) m_dirty = true;
    }
}

void FontSet::set_scale(float scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    m_dirty = true;
}

std::optional<std::string> FontSource::read(const FontFile& file) {
    auto data = base::read_file(file.path);
    if (!data) return std::nullopt;
    return std::move(*data);
}

std::string* FontSet::file_data(const FontFile& file) {
    auto it = m_data.find(file.path);
    if (it == m_data.end()) {
        auto read = m_source->read(file);
        it = m_data.emplace(file.path, read ? std::move(*read) : std::string()).first;
    }
    return it->second.empty() ? nullptr : &it->second;
}

void FontSet::find_fallbacks() {
    std::set<char32_t> lookup;
    for (const auto& [key, noted] : m_wanted) {
        const std::optional<FontFile> face = m_source->face(key.strong, key.monospace);
        for (const char32_t c : noted) {
            if (face && m_source->covers(*face, c)) continue;
            if (m_fallback.contains(c) || m_unavailable.contains(c)) continue;
            lookup.insert(c);
        }
    }
    if (lookup.empty()) return;
    const auto found = m_source->fallback(lookup);
    for (const char32_t c : lookup) {
        const auto it = found.find(c);
        if (it == found.end()) {
            m_unavailable.insert(c);
        } else {
            m_fallback.emplace(c, it->second);
        }
    }
}

void FontSet::add_face(ImFontAtlas& atlas, const FontKey& key) {
    const float pixels = std::max(1.0F, std::round(font_points(key.size) * m_scale));
    const std::optional<FontFile> face = m_source->face(key.strong, key.monospace);
    std::string* data = face ? file_data(*face) : nullptr;
    const ImWchar* base = base_ranges(key);
    // The face's own ranges, and per fallback file the characters it gives this face.
    std::vector<ImWchar> own;
    for (const ImWchar* range = base; *range != 0; ++range) own.push_back(*range);
    std::map<FontFile, std::vector<ImWchar>> merged;
    for (const char32_t c : m_wanted[key]) {
        std::vector<ImWchar>* ranges = nullptr;
        if (data != nullptr && m_source->covers(*face, c)) {
            if (!in_ranges(base, c)) ranges = &own;
        } else if (const auto it = m_fallback.find(c); it != m_fallback.end()) {
            ranges = &merged[it->second];
        }
        if (ranges == nullptr) continue;
        ranges->push_back(static_cast<ImWchar>(c));
        ranges->push_back(static_cast<ImWchar>(c));
    }
    const auto keep = [&](std::vector<ImWchar> ranges) {
        ranges.push_back(0);
        return m_ranges.emplace_back(std::move(ranges)).data();
    };

    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* font = nullptr;
    if (data != nullptr) {
        config.FontNo = face->index;
        font = atlas.AddFontFromMemoryTTF(data->data(), static_cast<int>(data->size()), pixels, &config, keep(own));
    } else {
        ImFontConfig fallback;
        fallback.SizePixels = pixels;
        font = atlas.AddFontDefault(&fallback);
    }
    config.MergeMode = true;
    if (key.strong && !merged.empty()) {
        std::vector<char32_t>& bold = m_synthetic_bold.emplace_back(key, std::vector<char32_t>{}).second;
        for (const auto& [file, ranges] : merged) {
            for (std::size_t i = 0; i < ranges.size(); i += 2) bold.push_back(ranges[i]);
        }
    }
    for (auto& [file, ranges] : merged) {
        std::string* extra = file_data(file);
        if (extra == nullptr) continue;
        config.FontNo = file.index;
        atlas.AddFontFromMemoryTTF(extra->data(), static_cast<int>(extra->size()), pixels, &config,
                                   keep(std::move(ranges)));
    }
    m_faces.push_back(Face{key, font});
}

namespace {

/// Room around each glyph in the atlas, enough for a synthetic bold's widening.
constexpr int k_glyph_padding = 4;

/// Widens a glyph's ink to the right by `texels` in the atlas: each texel takes the strongest
/// of itself and the `texels` to its left. The glyph's box grows with it; its advance stays.
void embolden(ImFontAtlas& atlas, ImFontGlyph& glyph, int texels) {
    const int width = atlas.TexWidth;
    const int x0 = static_cast<int>(std::lround(glyph.U0 * static_cast<float>(width)));
    const int x1 = static_cast<int>(std::lround(glyph.U1 * static_cast<float>(width)));
    const int y0 = static_cast<int>(std::lround(glyph.V0 * static_cast<float>(atlas.TexHeight)));
    const int y1 = static_cast<int>(std::lround(glyph.V1 * static_cast<float>(atlas.TexHeight)));
    if (x1 <= x0 || x1 + texels > width) return;
    for (int y = y0; y < y1; ++y) {
        unsigned char* row = atlas.TexPixelsAlpha8 + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = x1 + texels - 1; x >= x0; --x) {
            unsigned char strongest = 0;
            for (int k = 0; k <= texels; ++k) {
                if (x - k >= x0 && x - k < x1) strongest = std::max(strongest, row[x - k]);
            }
            row[x] = strongest;
        }
    }
    const float per_pixel = static_cast<float>(x1 - x0) / std::max(glyph.X1 - glyph.X0, 1.0F);
    glyph.U1 = static_cast<float>(x1 + texels) / static_cast<float>(width);
    glyph.X1 += static_cast<float>(texels) / per_pixel;
}

}  // namespace

void FontSet::rebuild(ImFontAtlas& atlas) {
    find_fallbacks();
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;
    atlas.TexGlyphPadding = k_glyph_padding;
    m_faces.clear();
    m_synthetic_bold.clear();
    for (const auto& [key, noted] : m_wanted) add_face(atlas, key);
    atlas.Build();
    for (const auto& [key, chars] : m_synthetic_bold) {
        const auto face = std::ranges::find(m_faces, key, &Face::key);
        if (face == m_faces.end() || face->font == nullptr) continue;
        // About one pixel of the face's size 15, in the atlas's horizontal oversampling of 2.
        const int texels = std::clamp(static_cast<int>(std::lround(face->font->FontSize / 7.5F)), 1, k_glyph_padding - 1);
        for (const char32_t c : chars) {
            const ImFontGlyph* glyph = face->font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            // The glyph lives in the face's own list, which the atlas lets this set change.
            if (glyph != nullptr && glyph->Visible) embolden(atlas, *const_cast<ImFontGlyph*>(glyph), texels);
        }
    }
    // The glyphs are in the atlas now; the files' data and the ranges are not read again.
    atlas.ClearInputData();
    m_data.clear();
    m_ranges.clear();
    m_synthetic_bold.clear();
    m_dirty = false;
}

}  // namespace brimvale::desktop
