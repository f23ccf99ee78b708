#include "json/text_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brimvale::json {
namespace {

// A slot from the length and the first and last eight bytes, which tell most short texts
// apart; two texts in one slot only cost a box.
std::size_t slot_of(std::string_view text, std::size_t slots) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (!text.empty()) std::memcpy(&head, text.data(), std::min<std::size_t>(8, text.size()));
    if (text.size() > 8) std::memcpy(&tail, text.data() + text.size() - 8, 8);
    const std::uint64_t mixed = (head ^ (tail * 0x9E37'79B9'7F4A'7C15) ^ text.size()) * 0xFF51'AFD7'ED55'8CCD;
    return static_cast<std::size_t>(mixed >> 32) % slots;
}

}  // namespace

Value TextCache::text(std::string_view text) {
    if (text.size() > k_max_bytes) return Value::make_text(text, m_arena);
    Value& slot = m_slots[slot_of(text, m_slots.size())];
    if (!slot.is_string() || slot.as_string() != text) slot = Value(text);
    return slot;
}

}  // namespace brimvale::json
