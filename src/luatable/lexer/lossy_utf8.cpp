#include "luatable/lexer/lossy_utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace brimvale::luatable {
namespace {

// Of each leading byte: how many continuation bytes follow it (0 for ASCII, -1 for a byte
// that cannot lead), and the range of the first of them.
struct Lead {
    std::int8_t need = -1;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};

struct LeadTable {
    Lead leads[256];
};

constexpr LeadTable make_leads() {
    LeadTable table{};
    for (unsigned b = 0; b < 0x80; ++b) table.leads[b].need = 0;
    for (unsigned b = 0xC2; b <= 0xDF; ++b) table.leads[b].need = 1;
    for (unsigned b = 0xE0; b <= 0xEF; ++b) table.leads[b].need = 2;
    for (unsigned b = 0xF0; b <= 0xF4; ++b) table.leads[b].need = 3;
    table.leads[0xE0].low = 0xA0;
    table.leads[0xED].high = 0x9F;
    table.leads[0xF0].low = 0x90;
    table.leads[0xF4].high = 0x8F;
    return table;
}

constexpr LeadTable k_leads = make_leads();

// The length of the well-formed sequence at `p` (of `left` bytes), or of its maximal
// ill-formed subpart as a negative number (at least -1). `p` holds a byte above 127.
int sequence_at(const unsigned char* p, std::size_t left) {
    const Lead lead = k_leads.leads[p[0]];
    if (lead.need < 0) return -1;
    const auto need = static_cast<std::size_t>(lead.need);
    if (left < 2) return -1;
    if (p[1] < lead.low || p[1] > lead.high) return -1;
    for (std::size_t k = 2; k <= need; ++k) {
        if (k >= left) return -static_cast<int>(k);
        if (p[k] < 0x80 || p[k] > 0xBF) return -static_cast<int>(k);
    }
    return static_cast<int>(need) + 1;
}

bool word_is_ascii(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

}  // namespace

std::size_t first_ill_formed_utf8(std::string_view bytes) {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size && word_is_ascii(data + i)) {
            i += 8;
            continue;
        }
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        // Three bytes led by E1 to EC, EE or EF, which hold the CJK characters, take no limits
        // but those of continuation bytes.
        const unsigned char b = data[i];
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < size && (data[i + 1] & 0xC0) == 0x80 &&
            (data[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        const int n = sequence_at(data + i, size - i);
        if (n < 0) return i;
        i += static_cast<std::size_t>(n);
    }
    return std::string_view::npos;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const std::size_t start = out.size();
    // Each byte gives at most three (one that stands alone becomes U+FFFD), and a word more
    // may be stored past the end.
    out.resize_and_overwrite(start + 3 * size + 8, [&](char* chars, std::size_t) {
        auto* o = reinterpret_cast<unsigned char*>(chars) + start;
        std::size_t i = 0;
        while (i < size) {
            // ASCII up to the next byte above 127, a word at a time.
            if (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, data + i, sizeof word);
                std::memcpy(o, &word, sizeof word);
                std::uint64_t high = word & 0x8080808080808080u;
                if constexpr (std::endian::native == std::endian::big) high = std::byteswap(high);
                const std::size_t run = high == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(high)) / 8;
                o += run;
                i += run;
                if (run == 8) continue;
            } else if (data[i] < 0x80) {
                *o++ = data[i++];
                continue;
            }
            const int n = sequence_at(data + i, size - i);
            if (n > 0) {
                std::memcpy(o, data + i, static_cast<std::size_t>(n));
                o += n;
                i += static_cast<std::size_t>(n);
            } else {
                std::memcpy(o, "\xEF\xBF\xBD", 4);
                o += 3;
                i += static_cast<std::size_t>(-n);
            }
        }
        return static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(chars));
    });
}

}  // namespace brimvale::luatable
