#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "json/write.h"
#include "luatable/parse.h"

namespace brimvale::luatable::testing {

/// The globals of `text` read piece by piece, `piece` bytes at a time, with the tables of the
/// globals handed over and given back unchanged: as compact JSON, or the error's text.
inline std::string streamed_globals(std::string_view text, std::size_t piece) {
    std::size_t at = 0;
    const TextReader read = [&](std::span<char> buffer) {
        const std::size_t n = std::min({piece, buffer.size(), text.size() - at});
        std::copy_n(text.data() + at, n, buffer.data());
        at += n;
        return n;
    };
    auto globals = parse(read, 1, [](std::span<const std::string>, json::Value table) { return table; });
    return globals ? json::write_compact(json::Value(std::move(*globals))) : "error: " + globals.error().fmt();
}

}  // namespace brimvale::luatable::testing
