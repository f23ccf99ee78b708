#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ui.h"

struct ImFont;
struct ImFontAtlas;

namespace brimvale::desktop {

/// One face and size of the window's texts.
struct FontKey {
    TextSize size = TextSize::Body;
    bool strong = false;
    bool monospace = false;
    auto operator<=>(const FontKey&) const = default;
};

/// The size in points of each text size.
[[nodiscard]] float font_points(TextSize size);

/// A font file, and the face inside it.
struct FontFile {
    std::filesystem::path path;
    int index = 0;
    friend bool operator==(const FontFile&, const FontFile&) = default;
};

/// Where the faces come from: DejaVu for the four faces, and the system's fonts for what DejaVu
/// lacks. The system one asks fontconfig; tests give fixed files.
class FontSource {
public:
    virtual ~FontSource() = default;
    /// The file of the regular or bold, proportional or monospace face; none when missing.
    [[nodiscard]] virtual std::optional<FontFile> face(bool strong, bool monospace) = 0;
    /// For each code point, a file that has it; code points no font has are left out.
    [[nodiscard]] virtual std::map<char32_t, FontFile> fallback(const std::set<char32_t>& code_points) = 0;
};

[[nodiscard]] std::unique_ptr<FontSource> system_font_source();

/// The window's fonts in one atlas. Faces are built when first asked for, and glyphs that a text
/// needs but the faces lack are added from fallback fonts: both take an atlas rebuild, which the
/// shell does between frames while `needs_rebuild` says so. Until then the nearest face stands in.
class FontSet {
public:
    /// `scale`: pixels per point.
    FontSet(std::unique_ptr<FontSource> source, float scale);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    /// The face for `key`; before it is built, the nearest one that is (and a rebuild is due).
    [[nodiscard]] ImFont* font(const FontKey& key);
    /// Notes the code points of `text` that `font` cannot draw.
    void check_text(const ImFont* font, std::string_view text);

    [[nodiscard]] bool needs_rebuild() const;
    /// Builds the atlas with every face asked for and every glyph found missing; the caller then
    /// uploads its texture. The font files' data is released afterwards.
    void rebuild(ImFontAtlas& atlas);
    void set_scale(float scale);
    [[nodiscard]] float scale() const { return m_scale; }

private:
    struct Face {
        FontKey key;
        ImFont* font = nullptr;
    };
    struct Extra;
    [[nodiscard]] std::vector<std::uint8_t>* file_data(const std::filesystem::path& path);
    void add_face(ImFontAtlas& atlas, const FontKey& key, const std::vector<Extra>& extras);
    void find_fallbacks();

    std::unique_ptr<FontSource> m_source;
    float m_scale = 1;
    std::vector<Face> m_faces;
    std::set<FontKey> m_wanted;
    /// Code points found in a fallback font, with that font.
    std::map<char32_t, FontFile> m_extra;
    /// Code points noted since the last rebuild, and those no font has.
    std::set<char32_t> m_missing;
    std::set<char32_t> m_unavailable;
    bool m_dirty = true;
    /// The files' data while the atlas is built, which reads it by pointer.
    std::map<std::filesystem::path, std::vector<std::uint8_t>> m_data;
};

}  // namespace brimvale::desktop
