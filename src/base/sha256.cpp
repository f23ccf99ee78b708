/*
 * Builds the hexadecimal forms of a digest on top of Sha256's update and finish.
 */
#include "base/sha256.h"

namespace brimvale::base {

std::string Sha256::finish_hex() {
    const auto digest = finish();
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish_hex();
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Taking bytes as unsigned keeps the index within 0 to 15; a negative char would index before
    // the table. 0xA5 gives "a5".
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace brimvale::base
