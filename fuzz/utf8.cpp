// UTF-8 validation, lossy decoding and encoding against a plain decoder written from the
// table of well-formed byte sequences: the same verdict, the same replacements (one U+FFFD per
// maximal subpart), and each code point of a valid text encoded back to its own bytes.

#include "check.h"

#include "base/utf8.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace brimvale;

struct Step {
    std::optional<char32_t> code_point;  // none for an ill-formed subpart
    std::size_t length = 1;
};

// The sequence at `at`: its length and value when well formed, else the length of its maximal
// subpart (the longest start of a well-formed sequence, at least one byte).
Step reference_step(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) return {std::nullopt, i};
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if (next < low || next > high) return {std::nullopt, i};
        value = (value << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, length};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    bool valid = true;
    std::string lossy;
    std::string encoded;
    for (std::size_t at = 0; at < bytes.size();) {
        const Step step = reference_step(bytes, at);
        if (step.code_point) {
            lossy.append(bytes.substr(at, step.length));
            base::append_utf8(encoded, *step.code_point);
        } else {
            valid = false;
            lossy.append("\xEF\xBF\xBD");
        }
        at += step.length;
    }

    fuzz::check(base::is_valid_utf8(bytes) == valid, "the same verdict");
    fuzz::check_equal(base::decode_utf8_lossy(bytes), lossy, "the same lossy decoding");
    if (!valid) return 0;
    fuzz::check_equal(encoded, bytes, "code points encoded back");
    const std::string_view trimmed = base::trim_white_space(bytes);
    fuzz::check(trimmed.empty() || (trimmed.data() >= bytes.data() && trimmed.data() + trimmed.size() <= bytes.data() + bytes.size()),
                "trimming gives a part of the text");
    fuzz::check(base::is_valid_utf8(trimmed), "trimming cuts between code points");
    return 0;
}
