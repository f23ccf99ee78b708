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
#include <utility>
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
    auto operator<=>(const FontFile&) const = default;
};

/// Where the faces come from: DejaVu for the four faces, and the system's fonts for what DejaVu
/// lacks.
class FontSource {
public:
    virtual ~FontSource() = default;
    /// The file of the regular or bold, proportional or monospace face; none when missing.
    [[nodiscard]] virtual std::optional<FontFile> face(bool strong, bool monospace) = 0;
    /// Whether a file that `face` gave has a glyph for `c`.
    [[nodiscard]] virtual bool covers(const FontFile& file, char32_t c) = 0;
    /// For each code point, a file that has it; code points no font has are left out.
    [[nodiscard]] virtual std::map<char32_t, FontFile> fallback(const std::set<char32_t>& code_points) = 0;
    /// The bytes of a file that `face` or `fallback` gave; none when it cannot be read. By
    /// default the file on disk.
    [[nodiscard]] virtual std::optional<std::string> read(const FontFile& file);
};

/// The system's fonts: through fontconfig on Linux; on Windows DejaVu from the program's
/// resources and the rest through DirectWrite.
[[nodiscard]] std::unique_ptr<FontSource> system_font_source();

/// The window's fonts in one atlas. A face holds Latin (body and small text also Greek and
/// Cyrillic) and, beyond that, the characters its texts needed: a face or a character that is
/// missing is noted while a frame draws, and added at the next rebuild, which the shell does
/// between frames while `needs_rebuild` says so, from the face's own file or else from a system
/// font that has it. Until then the nearest face stands in, and a missing character shows as "?".
class FontSet {
public:
    /// `scale`: pixels per point.
    FontSet(std::unique_ptr<FontSource> source, float scale);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    /// The face for `key`; before it is built, the nearest one that is.
    [[nodiscard]] ImFont* font(const FontKey& key);
    /// Notes the characters of `text` that the face for `key` cannot draw yet.
    void check_text(const FontKey& key, std::string_view text);

    [[nodiscard]] bool needs_rebuild() const { return m_dirty; }
    /// Builds the atlas with every face asked for and every character noted; the caller then
    /// uploads its texture. The font files' data is released afterwards.
    void rebuild(ImFontAtlas& atlas);
    void set_scale(float scale);
    [[nodiscard]] float scale() const { return m_scale; }

private:
    struct Face {
        FontKey key;
        ImFont* font = nullptr;
    };
    struct Merge;
    [[nodiscard]] std::string* file_data(const FontFile& file);
    void add_face(ImFontAtlas& atlas, const FontKey& key);
    /// Finds fallback files for the characters no face file has and no lookup was made for.
    void find_fallbacks();

    std::unique_ptr<FontSource> m_source;
    float m_scale = 1;
    std::vector<Face> m_faces;
    /// Every face asked for, with the characters its texts needed beyond its ranges.
    std::map<FontKey, std::set<char32_t>> m_wanted;
    /// Characters looked up in the system's fonts: where they are, or that no font has them.
    std::map<char32_t, FontFile> m_fallback;
    std::set<char32_t> m_unavailable;
    bool m_dirty = true;
    /// The files' data and the glyph ranges while the atlas is built, which reads them by pointer.
    std::map<std::filesystem::path, std::string> m_data;
    std::vector<std::vector<std::uint16_t>> m_ranges;
    /// Per strong face, the characters it took from fallback files, whose glyphs are regular:
    /// they are made bold in the atlas once it is built.
    std::vector<std::pair<FontKey, std::vector<char32_t>>> m_synthetic_bold;
};

}  // namespace brimvale::desktop
