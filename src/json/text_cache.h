#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace brimvale::json {

/// Text values for a reader of a document whose short texts repeat (names, zones, classes):
/// a text met again while it is still remembered comes out as a copy of the same value, and
/// the copies share one box. A bounded number of recent short texts are remembered, each in
/// the slot its bytes pick; longer texts always get a box of their own, in the cache's arena
/// (see BoxArena: not the remembered ones, which would hold its blocks from reading to reading).
class TextCache {
public:
    TextCache() : m_slots(k_slots) {}

    /// A value of `text`.
    [[nodiscard]] Value text(std::string_view text);
    /// Lets a new document's texts fill the memory of the last one's, when they are all gone.
    void reuse_memory() noexcept { m_arena.reuse_if_unused(); }

private:
    static constexpr std::size_t k_max_bytes = 32;  // longer texts seldom repeat
    static constexpr std::size_t k_slots = 4096;

    std::vector<Value> m_slots;
    BoxArena m_arena{true};  // long texts fill its blocks from end to end
};

}  // namespace brimvale::json
