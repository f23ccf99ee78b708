#include "setup/marker.h"

#include <system_error>

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/atomic_file.h"
#include "base/utf8.h"

namespace brimvale::setup {
namespace {

constexpr std::size_t k_max_quoted_chars = 64;

// Length of the UTF-8 sequence that starts with `lead`, in well-formed text.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

bool is_control(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead <= 0x1F || lead == 0x7F;
    // U+0080 to U+009F are C2 80 to C2 9F.
    return lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

}  // namespace

std::string lua_quote(std::string_view text) {
    const std::string decoded = base::decode_utf8_lossy(text);
    std::string out = "\"";
    std::size_t kept = 0;
    for (std::size_t i = 0; i < decoded.size() && kept < k_max_quoted_chars;) {
        const std::string_view character(decoded.data() + i, sequence_length(static_cast<unsigned char>(decoded[i])));
        i += character.size();
        if (is_control(character)) continue;
        ++kept;
        if (character == "\\" || character == "\"") out += '\\';
        out += character;
    }
    out += '"';
    return out;
}

std::string app_marker_text(const AppMarker& marker) {
    return fmt::format(
        "-- Written by the Brimvale Companion app (do not edit). Setup.lua reads it.\n"
        "local _, ns = ...\n"
        "ns.AppMarker = {{ appVersion = {}, linked = {}, linkedAs = {}, writtenAt = {} }}\n",
        lua_quote(marker.app_version), marker.linked_as ? "true" : "false",
        marker.linked_as ? lua_quote(*marker.linked_as) : "nil", marker.written_at);
}

std::expected<void, std::string> write_app_marker(const std::filesystem::path& addons_dir, const AppMarker& marker) {
    const std::filesystem::path addon_dir = addons_dir / "Brimvale";
    std::error_code ec;
    if (!std::filesystem::is_directory(addon_dir, ec)) {
        return std::unexpected(fmt::format("{} is not installed", base::path_to_utf8(addon_dir)));
    }
    // Through a temporary file, so that the game never loads half a marker.
    auto written = base::write_file_atomic(addon_dir / "AppMarker.lua", app_marker_text(marker), base::FileAccess::Shared);
    if (!written) {
        return std::unexpected(written.error().message);
    }
    return {};
}

}  // namespace brimvale::setup
