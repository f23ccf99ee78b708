#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "luatable/lexer/scan.h"

namespace brimvale::fuzz {

/// How a text is handed over piece by piece, read from the input's first bytes: byte 0 holds
/// the number of piece sizes less one (low three bits) and a table depth 1 to 4 (next two
/// bits); one byte per size follows (0-199: 1 to 200 bytes, 200-255: 512 to 28672 bytes), the
/// sizes taken in turn. The rest of the input is the text.
struct PiecePlan {
    std::vector<std::size_t> sizes;
    std::size_t depth = 1;
    std::string_view text;
};

inline PiecePlan read_piece_plan(const std::uint8_t* data, std::size_t size) {
    PiecePlan plan;
    if (size == 0) {
        plan.sizes.push_back(1);
        return plan;
    }
    const std::size_t count = (data[0] & 7u) + 1;
    plan.depth = ((data[0] >> 3) & 3u) + 1;
    std::size_t at = 1;
    for (; at < size && plan.sizes.size() < count; ++at) {
        const std::size_t b = data[at];
        plan.sizes.push_back(b < 200 ? b + 1 : (b - 199) * 512);
    }
    if (plan.sizes.empty()) plan.sizes.push_back(1);
    plan.text = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
    return plan;
}

/// Hands `plan.text` over in pieces of the plan's sizes, each cut to the room offered.
inline luatable::TextReader piece_reader(const PiecePlan& plan) {
    return [&plan, at = std::size_t{0}, turn = std::size_t{0}](std::span<char> buffer) mutable {
        const std::size_t want = plan.sizes[turn++ % plan.sizes.size()];
        const std::size_t n = std::min({want, buffer.size(), plan.text.size() - at});
        std::copy_n(plan.text.data() + at, n, buffer.data());
        at += n;
        return n;
    };
}

}  // namespace brimvale::fuzz
