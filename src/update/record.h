#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace brimvale::update {

struct Manifest;

/// Reads one field's value; the index is the field's position in the record's table.
using FieldReader = std::function<std::expected<void, json::ParseError>(json::Reader&, std::size_t field)>;

/// Reads one record either as an object (unknown keys skipped, "duplicate field `{}`" for a
/// key given twice) or as an array of its values in table order. Gives, per field, whether it
/// was present; the caller words missing required fields with `missing_field`.
[[nodiscard]] std::expected<std::vector<bool>, json::ParseError> read_record(json::Reader& reader,
                                                                             std::string_view record,
                                                                             std::span<const std::string_view> fields,
                                                                             const FieldReader& read_field);

/// "missing field `{}`" at the reader's position.
[[nodiscard]] json::ParseError missing_field(const json::Reader& reader, std::string_view key);

/// Typed values: "invalid type: {}, expected {}" for a value of another kind.
[[nodiscard]] std::expected<std::string, json::ParseError> read_string(json::Reader& reader);
[[nodiscard]] std::expected<std::uint64_t, json::ParseError> read_u64(json::Reader& reader);
[[nodiscard]] std::expected<bool, json::ParseError> read_bool(json::Reader& reader);

/// Stores a successful read in `out`.
template <typename T>
[[nodiscard]] std::expected<void, json::ParseError> store(std::expected<T, json::ParseError> read, T& out) {
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    out = std::move(*read);
    return {};
}

/// Reads a manifest body into its record, not yet normalised or checked; the error is the
/// reader's message with its position.
[[nodiscard]] std::expected<Manifest, std::string> read_manifest_record(std::string_view body);

}  // namespace brimvale::update
