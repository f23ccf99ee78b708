/*
 * Copies a long text to the heap and packs its pointer, length and marker into the key's sixteen
 * bytes.
 */
#include "json/key.h"

namespace brimvale::json {

void Key::make_long(std::string_view text) {
    char* bytes = new char[text.size()];
    std::memcpy(bytes, text.data(), text.size());
    // On a little-endian machine the marker lands in m_bytes[15], where is_long() looks for it.
    const std::uint64_t word = static_cast<std::uint64_t>(text.size()) | std::uint64_t{k_long} << 56;
    std::memcpy(m_bytes, &bytes, sizeof bytes);
    std::memcpy(m_bytes + 8, &word, sizeof word);
}

}  // namespace brimvale::json
