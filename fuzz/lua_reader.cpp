// The Lua data reader over the whole text against the same text handed over piece by piece
// (piece sizes and table depth chosen by the input's first bytes): the same globals or the
// same error, and on success the same tables handed over in the same order.

#include "check.h"
#include "pieces.h"

#include "json/write.h"
#include "luatable/parse.h"

#include <string>
#include <vector>

namespace {

using namespace brimvale;

// The globals as compact JSON, or the error's text.
std::string outcome(const std::expected<luatable::LuaGlobals, luatable::LuaParseError>& globals) {
    if (!globals) return "error: " + globals.error().fmt();
    return json::write_compact(json::Value(json::Object(*globals)));
}

// Notes each table handed over (its path) and gives it back unchanged.
luatable::TableHandler noting(std::vector<std::string>& handed) {
    return [&handed](std::span<const std::string> path, json::Value table) {
        std::string key;
        for (const std::string& part : path) key += part + '\x1f';
        handed.push_back(std::move(key));
        return table;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::PiecePlan plan = fuzz::read_piece_plan(data, size);

    const std::string whole = outcome(luatable::parse(plan.text));

    std::vector<std::string> handed_whole;
    const auto handed = luatable::parse(plan.text, plan.depth, noting(handed_whole));
    fuzz::check_equal(whole, outcome(handed), "whole text, tables handed over");

    std::vector<std::string> handed_pieces;
    const auto pieces = luatable::parse(fuzz::piece_reader(plan), plan.depth, noting(handed_pieces));
    fuzz::check_equal(whole, outcome(pieces), "piece by piece");
    if (pieces) fuzz::check(handed_whole == handed_pieces, "the same tables handed over in the same order");
    return 0;
}
