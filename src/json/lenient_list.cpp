/*
 * Turns a value that stands for a list into a vector, accepting an object whose keys give the
 * positions. Each key is read as a double and mapped to an integer that sorts the same way, and
 * the values are then moved out of the object in that order.
 */
#include "json/lenient_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/ascii.h"
#include "json/decimal.h"
#include "json/write.h"

namespace brimvale::json {

namespace {

// `upper` must already be in upper case, since only the letters of `text` are folded.
bool equals_ignoring_case(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

bool is_decimal(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && base::is_ascii_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && base::is_ascii_digit(text[i])) ++i, ++digits;
    }
    // Refuses an empty text and a lone point, while "5." and ".5" pass.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == text.size() || !base::is_ascii_digit(text[i])) return false;
        while (i < text.size() && base::is_ascii_digit(text[i])) ++i;
    }
    return i == text.size();
}

// IEEE 754 total order as a signed integer.
std::int64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    // The bits of negative doubles grow with their magnitude, so flipping the 63 lower bits
    // reverses them: -0.0 becomes -1, just below the 0 of +0.0.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

std::optional<double> read_order_key(std::string_view key) {
    bool negative = false;
    std::string_view rest = key;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    double value = 0;
    if (equals_ignoring_case(rest, "INF") || equals_ignoring_case(rest, "INFINITY")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_case(rest, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal(rest)) {
        value = decimal_to_double(rest);
    } else {
        return std::nullopt;
    }
    // The sign bit is set even on zero and NaN, which the total order tells apart: "-0" sorts
    // before "0", and "-nan" before "-inf".
    return negative ? std::copysign(value, -1.0) : std::copysign(value, 1.0);
}

std::expected<std::vector<Value>, std::string> lenient_values(Value&& list) {
    std::vector<Value> items;
    if (list.is_null()) return items;
    if (list.is_array()) return std::move(list.as_array());
    if (!list.is_object()) return std::unexpected("expected a list, got " + write_compact(list));

    struct Entry {
        std::int64_t order;
        Value* value;
    };
    // The pointers lead into `list`, which must not change until the values are moved out below.
    std::vector<Entry> entries;
    entries.reserve(list.as_object().size());
    for (auto& [key, value] : list.as_object()) {
        // A key that is no number counts as the largest finite double, so it sorts after ordinary
        // numbers but before "inf".
        const double order = read_order_key(key).value_or(std::numeric_limits<double>::max());
        entries.push_back({total_order_key(order), &value});
    }
    // Entries arrive in byte order of their keys, which a stable sort keeps among equals.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    items.reserve(entries.size());
    for (const Entry& entry : entries) items.push_back(std::move(*entry.value));
    return items;
}

}  // namespace brimvale::json
