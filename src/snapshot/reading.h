#pragma once

// Reading snapshot records from a JSON value, by the field tables of records.h. Every reader
// consumes the value it is given and returns the record or one error text in the JSON reader's
// wording, passed up unchanged from wherever it arose. Reading straight from JSON text goes
// through json::read_record(record, reader) with the same tables.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/lenient_list.h"
#include "json/record.h"
#include "json/value.h"
#include "snapshot/records.h"

namespace brimvale::snapshot {

using json::ElementCursor;
using json::EntryCursor;
using json::Ignored;
using json::lenient_list;
using json::read_record_list;

/// An object by key, an array by position; any other value fails with
/// "invalid type: {}, expected struct {name}".
template <json::Record R>
[[nodiscard]] std::expected<R, std::string> read_record_value(json::Value&& value) {
    return json::record_from_value<R>(std::move(value));
}

/// The object form: entries in ascending byte order of their keys, unknown keys skipped,
/// missing required fields reported after every present value was read.
template <json::Record R>
[[nodiscard]] std::expected<R, std::string> read_record_object(json::Object&& entries) {
    R record{};
    if (auto ok = json::read_record_object(record, entries); !ok) return std::unexpected(std::move(ok.error()));
    return record;
}

/// The array form: element i is field i; a short array fails at the first field without a
/// default, a long one with "invalid length {}, expected fewer elements in array".
template <json::Record R>
[[nodiscard]] std::expected<R, std::string> read_record_array(json::Array&& values) {
    R record{};
    if (auto ok = json::read_record_array(record, values); !ok) return std::unexpected(std::move(ok.error()));
    return record;
}

/// The index of the field whose key equals `key` byte for byte, or Ignored.
template <json::Record R>
[[nodiscard]] std::size_t match_field_key(std::string_view key) {
    return R::json_record().match_field_key(key);
}

/// Null gives none; any other value is read by the plain reader of its kind, with the
/// expectations "a string", "a boolean", "f64", "i64", "u32", "i32" and "u8".
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_optional_text(json::Value&& value);
[[nodiscard]] std::expected<std::optional<bool>, std::string> read_optional_bool(json::Value&& value);
[[nodiscard]] std::expected<std::optional<double>, std::string> read_optional_f64(json::Value&& value);
[[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> read_optional_i64(json::Value&& value);
[[nodiscard]] std::expected<std::optional<std::uint32_t>, std::string> read_optional_u32(json::Value&& value);
[[nodiscard]] std::expected<std::optional<std::int32_t>, std::string> read_optional_i32(json::Value&& value);
[[nodiscard]] std::expected<std::optional<std::uint8_t>, std::string> read_optional_u8(json::Value&& value);
/// Null gives none, any other value itself; never fails.
[[nodiscard]] std::optional<json::Value> read_optional_value(json::Value&& value);
/// True or false; anything else fails with "invalid type: {}, expected a boolean".
[[nodiscard]] std::expected<bool, std::string> read_bool(json::Value&& value);

}  // namespace brimvale::snapshot
