/*
 * Copies the text byte by byte, writing one replacement for each control character, whether it
 * takes one byte or two.
 */
#include "console/terminal_text.h"

namespace brimvale::console {

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

}  // namespace

std::string terminal_text(std::string_view text, LineFeeds line_feeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (line_feeds == LineFeeds::Keep) {
            if (byte == '\n') {
                out += '\n';
                continue;
            }
            // "a\r\nb" becomes "a\nb"; a lone carriage return goes on to be replaced.
            if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += k_replacement;
            continue;
        }
        // U+0080 to U+009F, written as C2 80 to C2 9F: CSI and friends on some terminals.
        if (byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            out += k_replacement;
            // Skips the second byte: C2 85 gives one replacement, while C2 A9 (©) fails the mask
            // test and stays.
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace brimvale::console
