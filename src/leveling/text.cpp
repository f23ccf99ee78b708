#include "leveling/text.h"

#include <cstdint>

namespace brimvale::leveling::text {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

constexpr char32_t k_invalid = 0xFFFD;

// Decodes one well-formed sequence (no overlongs, surrogates or values past U+10FFFF); anything
// else is one invalid byte.
Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {k_invalid, 1};
    }
    if (text.size() - pos < length) return {k_invalid, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte)) return {k_invalid, 1};
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {k_invalid, 1};
    return {value, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Start of the character that ends just before `end`: the lenient decoder's view, so that
// trimming from the back agrees with scanning from the front.
std::size_t char_start_before(std::string_view text, std::size_t end) {
    // A well-formed sequence ending here is what a forward scan sees too: its lead byte is no
    // continuation byte, so no earlier character can have swallowed it.
    for (std::size_t back = 4; back >= 2; --back) {
        if (back > end) continue;
        const std::size_t start = end - back;
        if (decode_at(text, start).length == back) return start;
    }
    return end - 1;
}

}  // namespace

std::size_t char_length(std::string_view text, std::size_t pos) { return decode_at(text, pos).length; }

bool is_white_space_at(std::string_view text, std::size_t pos) {
    return is_white_space(decode_at(text, pos).code_point);
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode_at(text, pos);
        if (!is_white_space(d.code_point)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = char_start_before(text, end);
        if (!is_white_space(decode_at(text, start).code_point)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string_view drop_trailing_dots(std::string_view text) {
    while (text.ends_with('.')) text.remove_suffix(1);
    return text;
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos += char_length(text, pos);
    return std::string(text.substr(0, pos));
}

}  // namespace brimvale::leveling::text
