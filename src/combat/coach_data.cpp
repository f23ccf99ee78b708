/*
 * Parses the coaching table from JSON and answers questions about spell and unit names from it.
 * Small generic readers for strings, lists and records are nested to follow the table's shape, and
 * each hands the first ParseError upwards until read_coach_data turns it into text. coach_table
 * loads the embedded copy once and shares it, while the lookup functions take the table as a
 * parameter and so work on any parsed table.
 */
#include "combat/coach_data.h"

#include "base/ascii.h"
#include "json/reader.h"
#include "json/record.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace brimvale::combat {

namespace {

using json::ParseError;
using json::Reader;

// The position is taken before the value is read, so a type error points at the value's start and
// not past its end.
std::expected<std::string, ParseError> read_string(Reader& reader) {
    const std::size_t at = reader.position();
    auto value = reader.read_value();
    if (!value) return std::unexpected(value.error());
    if (!value->is_string()) {
        return std::unexpected(reader.error_at(at, fmt::format("invalid type: {}, expected a string", json::describe_value(*value))));
    }
    return std::string(value->as_string());
}

// Calls read_item once per element until the array closes. The first failing element ends the
// read, and the items gathered so far are dropped.
template <typename T, typename ReadItem>
std::expected<std::vector<T>, ParseError> read_list(Reader& reader, ReadItem read_item) {
    if (const auto kind = reader.peek(); !kind) {
        return std::unexpected(kind.error());
    } else if (*kind != Reader::Next::Array) {
        const std::size_t at = reader.position();
        // A value of the wrong kind is still read in full, both to describe it in the message and
        // so that broken JSON reports its own error first.
        auto value = reader.read_value();
        if (!value) return std::unexpected(value.error());
        return std::unexpected(reader.error_at(at, fmt::format("invalid type: {}, expected a sequence", json::describe_value(*value))));
    }
    if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
    std::vector<T> items;
    for (;;) {
        const auto more = reader.next_item();
        if (!more) return std::unexpected(more.error());
        if (!*more) return items;
        auto item = read_item(reader);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
}

// Reads a record given as an array: element i is member i, all N of them, nothing after.
template <std::size_t N, typename ReadMember>
std::expected<void, ParseError> read_struct_array(Reader& reader, std::string_view name, ReadMember read_member) {
    if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
    for (std::size_t i = 0; i < N; ++i) {
        const auto more = reader.next_item();
        if (!more) return std::unexpected(more.error());
        if (!*more) {
            // The index equals the number of elements found: an array holding one string, read as
            // a Consumable, stops at i = 1 and reports length 1 against 2 elements.
            return std::unexpected(reader.error(json::invalid_length(i, fmt::format("{} with {} elements", name, N))));
        }
        if (auto read = read_member(i, reader); !read) return std::unexpected(read.error());
    }
    // One more step is needed after the last member, to see that the array ends there; a further
    // element is an error.
    const auto more = reader.next_item();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(reader.error("trailing characters"));
    return {};
}

// Reads a record through `read_member(index)`: an object's members by the names of `required`,
// whose values of other keys are skipped and every one of which must come once, or an array of
// the members in that order.
template <std::size_t N, typename ReadMember>
std::expected<void, ParseError> read_struct(Reader& reader, std::string_view name,
                                            const std::array<std::string_view, N>& required, ReadMember read_member) {
    const std::size_t start = reader.position();
    // The kind is looked at first because a record may come as an object or as an array, and each
    // needs its own reading loop.
    if (const auto kind = reader.peek(); !kind) {
        return std::unexpected(kind.error());
    } else if (*kind == Reader::Next::Array) {
        return read_struct_array<N>(reader, name, read_member);
    } else if (*kind != Reader::Next::Object) {
        auto value = reader.read_value();
        if (!value) return std::unexpected(value.error());
        return std::unexpected(reader.error_at(start, fmt::format("invalid type: {}, expected {}", json::describe_value(*value), name)));
    }
    if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
    // One flag per required name, at the same index, serves both the duplicate check and the check
    // for missing fields.
    std::array<bool, N> seen{};
    std::string key;
    for (;;) {
        const auto more = reader.next_key(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        const auto found = std::ranges::find(required, key);
        if (found == required.end()) {
            // The value of an unknown key has to be consumed before the next key can be read.
            // Repeats of unknown keys are not noticed.
            if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
            continue;
        }
        // The position in `required` is what read_member receives, so the order of the names there
        // must agree with the caller's handling of each index.
        const auto index = static_cast<std::size_t>(found - required.begin());
        if (seen[index]) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", key)));
        seen[index] = true;
        if (auto read = read_member(index, reader); !read) return std::unexpected(read.error());
    }
    // Runs only after the object has closed, since keys may come in any order. When several are
    // absent, the first in the order of `required` is reported.
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i]) return std::unexpected(reader.error(fmt::format("missing field `{}`", required[i])));
    }
    return {};
}

std::expected<Consumable, ParseError> read_consumable(Reader& reader) {
    Consumable consumable;
    constexpr std::array<std::string_view, 2> keys = {"contains", "kind"};
    // Index 0 is "contains" and index 1 is "kind", following keys. Both members are strings, so
    // one reader serves them and only the target differs.
    auto read = read_struct(reader, "struct Consumable", keys, [&](std::size_t index, Reader& r) {
        auto text = read_string(r);
        if (!text) return std::expected<void, ParseError>(std::unexpected(text.error()));
        (index == 0 ? consumable.contains : consumable.kind) = std::move(*text);
        return std::expected<void, ParseError>();
    });
    if (!read) return std::unexpected(read.error());
    return consumable;
}

bool contains_folded(std::string_view haystack, std::string_view needle) {
    const auto match = std::ranges::search(haystack, needle,
                                           [](char a, char b) { return base::ascii_lower(a) == base::ascii_lower(b); });
    // An empty needle is found as an empty range, which looks the same as no match, hence the
    // separate test that lets it match every haystack.
    return !match.empty() || needle.empty();
}

}  // namespace

std::expected<CoachData, std::string> read_coach_data(std::string_view text) {
    Reader reader(text);
    CoachData data;
    // The order fixes the indices used in the callback: 0 is the list of Consumable records, and 1
    // to 3 are the plain string lists. Reordering the names without the callback would fill the
    // wrong lists.
    constexpr std::array<std::string_view, 4> keys = {"consumables", "defensives", "off_gcd", "dummy_names"};
    auto read = read_struct(reader, "struct CoachData", keys, [&](std::size_t index, Reader& r) {
        std::expected<void, ParseError> ok;
        if (index == 0) {
            auto list = read_list<Consumable>(r, read_consumable);
            if (!list) return std::expected<void, ParseError>(std::unexpected(list.error()));
            data.consumables = std::move(*list);
            return ok;
        }
        auto list = read_list<std::string>(r, read_string);
        if (!list) return std::expected<void, ParseError>(std::unexpected(list.error()));
        (index == 1 ? data.defensives : index == 2 ? data.off_gcd : data.dummy_names) = std::move(*list);
        return ok;
    });
    if (!read) return std::unexpected(read.error().to_string());
    // A complete record is not enough; the reader must also finish without error before the data
    // is returned.
    if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error().to_string());
    return data;
}

std::expected<CoachData, std::string> load_coach_data() { return read_coach_data(embedded_coach_json()); }

// The reference stays valid until static objects are destroyed at program exit, so callers may
// keep views into the table while the program runs.
const CoachData& coach_table() {
    // A function-local static is the one-time initialiser: concurrent first callers wait.
    static const CoachData table = [] {
        auto loaded = load_coach_data();
        if (!loaded) {
            // The table is part of the build; a broken one is a build fault, not a run-time case.
            std::fprintf(stderr, "data/coach.json is valid: %s\n", loaded.error().c_str());
            std::abort();
        }
        return std::move(*loaded);
    }();
    return table;
}

// Looks for each entry's `contains` text inside the spell name, with letter case significant. The
// first hit wins, so a narrower entry must stand before a broader one that also fits. The returned
// view points into the table and must not outlive it.
std::optional<std::string_view> consumable_kind(const CoachData& table, std::string_view spell_name) {
    for (const Consumable& consumable : table.consumables) {
        if (spell_name.find(consumable.contains) != std::string_view::npos) return consumable.kind;
    }
    return std::nullopt;
}

// The whole name must match, letter case included, unlike the substring test for consumables.
bool is_defensive(const CoachData& table, std::string_view spell_name) {
    return std::ranges::find(table.defensives, spell_name) != table.defensives.end();
}

bool is_off_gcd(const CoachData& table, std::string_view spell_name) {
    return std::ranges::find(table.off_gcd, spell_name) != table.off_gcd.end();
}

// Matches part of the name and ignores ASCII letter case: an entry "training dummy" fits a unit
// called "Large Training Dummy".
bool is_dummy_name(const CoachData& table, std::string_view unit_name) {
    return std::ranges::any_of(table.dummy_names,
                               [&](const std::string& dummy) { return contains_folded(unit_name, dummy); });
}

}  // namespace brimvale::combat
