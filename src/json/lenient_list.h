#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace brimvale::json {

/// The items of a list field, in list order: null gives none, an array its items in order, an
/// object its values ordered by their keys read as numbers (read_order_key, IEEE total order,
/// a stable sort so equal keys keep byte order). Any other value fails with
/// "expected a list, got {}" holding the value as compact JSON.
[[nodiscard]] std::expected<std::vector<Value>, std::string> lenient_values(Value&& list);

/// A key text read as a decimal float: optional sign, then digits with an optional point (at
/// least one digit on either side) and exponent, or INF, INFINITY or NAN in any case. The whole
/// text must match; no value otherwise. Overflow gives an infinity, underflow a zero.
[[nodiscard]] std::optional<double> read_order_key(std::string_view key);

/// Each value read by `read_element` (Value&& -> std::expected<E, std::string>), in order; the
/// first failure is the list's error, the values after it are not read and no list is produced.
template <typename E, typename ReadElement>
[[nodiscard]] std::expected<std::vector<E>, std::string> read_record_list(std::vector<Value>&& values,
                                                                         ReadElement&& read_element) {
    std::vector<E> result;
    result.reserve(values.size());
    for (Value& value : values) {
        auto element = read_element(std::move(value));
        if (!element) return std::unexpected(std::move(element.error()));
        result.push_back(std::move(*element));
    }
    return result;
}

/// lenient_values, then read_record_list.
template <typename E, typename ReadElement>
[[nodiscard]] std::expected<std::vector<E>, std::string> lenient_list(Value&& list, ReadElement&& read_element) {
    auto values = lenient_values(std::move(list));
    if (!values) return std::unexpected(std::move(values.error()));
    return read_record_list<E>(std::move(*values), std::forward<ReadElement>(read_element));
}

}  // namespace brimvale::json
