// The fonts on Windows: DejaVu from the program's resources, and for what DejaVu lacks the face
// that DirectWrite's font fallback names, else a known CJK face in the fonts folder.
#include "desktop/fonts.h"

#include <array>
#include <string_view>
#include <utility>

#include <windows.h>

#include <dwrite_2.h>
#include <knownfolders.h>
#include <shlobj.h>

// A copy of its own, apart from the one inside ImGui: the coverage of a face is read here.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "base/atomic_file.h"

namespace brimvale::desktop {
namespace {

/// The faces the program carries, as named in its resource file.
constexpr std::array<std::pair<std::wstring_view, std::string_view>, 4> k_embedded{{
    {L"DEJAVU_SANS", "DejaVuSans.ttf"},
    {L"DEJAVU_SANS_BOLD", "DejaVuSans-Bold.ttf"},
    {L"DEJAVU_SANS_MONO", "DejaVuSansMono.ttf"},
    {L"DEJAVU_SANS_MONO_BOLD", "DejaVuSansMono-Bold.ttf"},
}};

/// Faces looked for in the fonts folder when DirectWrite names none: Windows' own CJK and
/// Hangul faces, and the one a Wine prefix may be given.
constexpr std::array<std::wstring_view, 6> k_known_fallbacks{
    L"msyh.ttc", L"YuGothR.ttc", L"malgun.ttf", L"simsun.ttc", L"wqy-microhei.ttc", L"seguisym.ttf"};

/// Releases a COM interface when it goes out of scope.
template <typename T>
struct Released {
    T* p = nullptr;
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        if (p != nullptr) p->Release();
    }
};

/// The bytes of a resource of the program, which stay mapped for as long as it runs.
std::string_view resource_bytes(std::wstring_view name) {
    HRSRC found = FindResourceW(nullptr, std::wstring(name).c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (loaded == nullptr) return {};
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr) return {};
    return {static_cast<const char*>(bytes), SizeofResource(nullptr, found)};
}

std::filesystem::path fonts_folder() {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

/// A text of one code point, as DirectWrite's fallback reads it.
class OneCharacter final : public IDWriteTextAnalysisSource {
public:
    explicit OneCharacter(char32_t c) {
        if (c < 0x10000) {
            m_text[m_length++] = static_cast<wchar_t>(c);
        } else {
            m_text[m_length++] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            m_text[m_length++] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    [[nodiscard]] UINT32 length() const { return m_length; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteTextAnalysisSource)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack, for the one call.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 position, const WCHAR** text, UINT32* length) override {
        *text = position < m_length ? m_text + position : nullptr;
        *length = position < m_length ? m_length - position : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 position, const WCHAR** text, UINT32* length) override {
        *text = position > 0 && position <= m_length ? m_text : nullptr;
        *length = position <= m_length ? position : 0;
        return S_OK;
    }
    DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
        return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 position, UINT32* length, const WCHAR** locale) override {
        *length = m_length - std::min(position, m_length);
        *locale = L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 position, UINT32* length,
                                                    IDWriteNumberSubstitution** substitution) override {
        *length = m_length - std::min(position, m_length);
        *substitution = nullptr;
        return S_OK;
    }

private:
    wchar_t m_text[2] = {};
    UINT32 m_length = 0;
};

/// The file of a local face, and the face's index inside it.
std::optional<FontFile> local_file(IDWriteFontFace* face) {
    UINT32 count = 1;
    Released<IDWriteFontFile> file;
    if (FAILED(face->GetFiles(&count, &file.p)) || file.p == nullptr) return std::nullopt;
    const void* key = nullptr;
    UINT32 key_size = 0;
    Released<IDWriteFontFileLoader> loader;
    Released<IDWriteLocalFontFileLoader> local;
    if (FAILED(file.p->GetReferenceKey(&key, &key_size)) || FAILED(file.p->GetLoader(&loader.p)) ||
        FAILED(loader.p->QueryInterface(__uuidof(IDWriteLocalFontFileLoader), reinterpret_cast<void**>(&local.p)))) {
        return std::nullopt;
    }
    UINT32 length = 0;
    if (FAILED(local.p->GetFilePathLengthFromKey(key, key_size, &length))) return std::nullopt;
    std::wstring path(length + 1, L'\0');
    if (FAILED(local.p->GetFilePathFromKey(key, key_size, path.data(), length + 1))) return std::nullopt;
    path.resize(length);
    return FontFile{std::filesystem::path(path), static_cast<int>(face->GetIndex())};
}

class WindowsFontSource final : public FontSource {
public:
    WindowsFontSource() {
        Released<IDWriteFactory2> factory;
        if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory2),
                                       reinterpret_cast<IUnknown**>(&factory.p)))) {
            return;
        }
        // Without either, the fonts folder is the only place looked in.
        if (FAILED(factory.p->GetSystemFontFallback(&m_fallback)) ||
            FAILED(factory.p->GetSystemFontCollection(&m_collection, FALSE))) {
            return;
        }
    }
    ~WindowsFontSource() override {
        if (m_fallback != nullptr) m_fallback->Release();
        if (m_collection != nullptr) m_collection->Release();
    }
    WindowsFontSource(const WindowsFontSource&) = delete;
    WindowsFontSource& operator=(const WindowsFontSource&) = delete;

    std::optional<FontFile> face(bool strong, bool monospace) override {
        const auto& [resource, name] = k_embedded[(monospace ? 2 : 0) + (strong ? 1 : 0)];
        if (resource_bytes(resource).empty()) return std::nullopt;
        return FontFile{std::filesystem::path(name), 0};
    }

    bool covers(const FontFile& file, char32_t c) override {
        const stbtt_fontinfo* info = font_info(file);
        return info != nullptr && stbtt_FindGlyphIndex(info, static_cast<int>(c)) != 0;
    }

    std::map<char32_t, FontFile> fallback(const std::set<char32_t>& code_points) override {
        std::map<char32_t, FontFile> found;
        for (const char32_t c : code_points) {
            if (auto file = mapped_file(c); file && covers(*file, c)) {
                found.emplace(c, std::move(*file));
                continue;
            }
            for (const std::wstring_view name : k_known_fallbacks) {
                const FontFile file{fonts_folder() / name, 0};
                if (!covers(file, c)) continue;
                found.emplace(c, file);
                break;
            }
        }
        return found;
    }

    std::optional<std::string> read(const FontFile& file) override {
        if (!file.path.has_parent_path()) {
            const std::string_view bytes = embedded(file);
            if (bytes.empty()) return std::nullopt;
            return std::string(bytes);
        }
        return FontSource::read(file);
    }

private:
    struct Loaded {
        std::string owned;
        std::string_view bytes;
        stbtt_fontinfo info{};
        bool valid = false;
    };

    static std::string_view embedded(const FontFile& file) {
        for (const auto& [resource, name] : k_embedded) {
            if (file.path == std::filesystem::path(name)) return resource_bytes(resource);
        }
        return {};
    }

    /// The face of `file` as stb_truetype reads it, loaded once; none when it cannot be read.
    const stbtt_fontinfo* font_info(const FontFile& file) {
        auto [it, added] = m_loaded.try_emplace(file);
        Loaded& loaded = it->second;
        if (added) {
            if (!file.path.has_parent_path()) {
                loaded.bytes = embedded(file);
            } else if (auto data = base::read_file(file.path)) {
                loaded.owned = std::move(*data);
                loaded.bytes = loaded.owned;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(loaded.bytes.data());
            const int offset = loaded.bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(bytes, file.index);
            loaded.valid = offset >= 0 && stbtt_InitFont(&loaded.info, bytes, offset) != 0;
        }
        return loaded.valid ? &loaded.info : nullptr;
    }

    /// The face DirectWrite's fallback gives for `c` beside DejaVu Sans, when it is a local file.
    std::optional<FontFile> mapped_file(char32_t c) {
        if (m_fallback == nullptr) return std::nullopt;
        OneCharacter text(c);
        UINT32 mapped_length = 0;
        Released<IDWriteFont> font;
        FLOAT scale = 1;
        if (FAILED(m_fallback->MapCharacters(&text, 0, text.length(), m_collection, L"DejaVu Sans",
                                             DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                             DWRITE_FONT_STRETCH_NORMAL, &mapped_length, &font.p, &scale)) ||
            font.p == nullptr) {
            return std::nullopt;
        }
        Released<IDWriteFontFace> face;
        if (FAILED(font.p->CreateFontFace(&face.p))) return std::nullopt;
        return local_file(face.p);
    }

    IDWriteFontFallback* m_fallback = nullptr;
    IDWriteFontCollection* m_collection = nullptr;
    std::map<FontFile, Loaded> m_loaded;
};

}  // namespace

std::unique_ptr<FontSource> system_font_source() { return std::make_unique<WindowsFontSource>(); }

}  // namespace brimvale::desktop
