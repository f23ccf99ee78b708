/*
 * Moves records in and out of JSON by walking an AnyRecordTable, whose entries read, test and
 * write one field each behind a void pointer. Reading takes a built Value, or pulls the text
 * through a Reader, in which case a field is filled as soon as its key is matched. Object readers
 * note matched fields in a 64-bit mask, one bit per table index, and check it for missing fields
 * at the end. Fields are stored one by one, so a failed read can leave the target partly filled.
 * The message helpers here word the errors for both routes.
 */
#include "json/record.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace brimvale::json {

// Recurses through arrays and objects so that `out` controls the layout at each level; other kinds
// go straight to write_compact. The negated `first` tells close whether anything was written,
// which separates `[]` from a filled array.
void write_value(Output& out, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Array: {
        out.open('[');
        bool first = true;
        for (const Value& item : v.as_array()) {
            out.separate(first);
            first = false;
            write_value(out, item);
        }
        out.close(']', !first);
        return;
    }
    case Value::Kind::Object: {
        out.open('{');
        bool first = true;
        for (const auto& [key, item] : v.as_object()) {
            out.separate(first);
            first = false;
            out.key(key);
            write_value(out, item);
        }
        out.close('}', !first);
        return;
    }
    default: write_compact(out.text, v, out.style); return;
    }
}

// Names what was found, for use in the middle of an error message: scalars with their content,
// containers by kind alone. The optional integers are dereferenced unchecked because the kind has
// just been tested.
std::string describe_value(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int: return fmt::format("integer `{}`", *v.as_int64());
    case Value::Kind::UInt: return fmt::format("integer `{}`", *v.as_uint64());
    case Value::Kind::Float: {
        const double x = v.as_float();
        // NaN and the infinities are answered before format_float, so it gets finite numbers only.
        if (std::isnan(x)) return "floating point `NaN`";
        if (std::isinf(x)) return x < 0 ? "floating point `-inf`" : "floating point `inf`";
        return fmt::format("floating point `{}`", format_float(x, FloatStyle::SignedExponent));
    }
    case Value::Kind::String: {
        std::string text = "string ";
        write_string(text, v.as_string());
        return text;
    }
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
    }
    return {};
}

// An integer 5 where "struct P" was expected gives "invalid type: integer `5`, expected struct P".
std::string invalid_type(const Value& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_value(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_value(found), expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

// Precomputes what the readers and writers would otherwise build per record: the written form of
// each key, the key order and the length message.
AnyRecordTable::AnyRecordTable(std::string_view name, std::vector<AnyField> list, void (*reset)(void* record))
    : expecting("struct " + std::string(name)), fields(std::move(list)), reset(reset) {
    // An index of 64 or more would shift the mask's bit out of range, which is undefined in C++.
    assert(fields.size() <= 64 && "the readers track seen fields in a 64-bit mask");
    for (AnyField& f : fields) write_string(f.quoted_key, f.key);
    // Sorts indexes rather than fields, because the table order decides array positions and output
    // order. key_rank is the inverse of that sort: keys c, a, b sort to indexes 1, 2, 0, so
    // key_rank becomes 2, 0, 1.
    std::vector<std::size_t> by_key(fields.size());
    for (std::size_t i = 0; i < by_key.size(); ++i) by_key[i] = i;
    std::sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) { return fields[a].key < fields[b].key; });
    key_rank.resize(fields.size());
    for (std::size_t rank = 0; rank < by_key.size(); ++rank) key_rank[by_key[rank]] = rank;
    array_length = expecting + " with " + std::to_string(fields.size()) + " elements";
}

AnyRecordTable::~AnyRecordTable() = default;

namespace detail {

// Fills the record from an object's entries, in the order the cursor yields them, and stops at the
// first error. A second entry matching the same field is an error, not an overwrite.
ReadResult read_record_object(const AnyRecordTable& table, void* target, Object& entries) {
    EntryCursor cursor(entries);
    std::uint64_t seen = 0;
    while (auto index = cursor.next_key(table)) {
        // Must come before the shift below, as Ignored is no field index.
        if (*index == Ignored) {
            cursor.skip_value();
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << *index;
        if (seen & bit) return std::unexpected(duplicate_field(table.fields[*index].key));
        seen |= bit;
        const AnyField& f = table.fields[*index];
        if (auto ok = cursor.next_value([&](Value&& v) { return f.read_value(target, std::move(v)); }); !ok) return ok;
    }
    if (auto missing = table.first_missing(seen)) return std::unexpected(missing_field(*missing));
    return {};
}

// Matches elements to fields by position. When elements run out, fields with a default are passed
// over, and the first one without fails with its own index as the length: one element for three
// fields, of which only the second has a default, reports length 2.
ReadResult read_record_array(const AnyRecordTable& table, void* target, Array& values) {
    ElementCursor cursor(values);
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const AnyField& f = table.fields[i];
        auto read = cursor.next_element([&](Value&& v) { return f.read_value(target, std::move(v)); });
        if (!read) return std::unexpected(std::move(read.error()));
        if (*read || f.has_default()) continue;
        return std::unexpected(invalid_length(i, table.array_length));
    }
    if (!cursor.exhausted()) return std::unexpected(invalid_length(values.size(), "fewer elements in array"));
    return {};
}

ReadResult read_record(const AnyRecordTable& table, void* target, Value&& v) {
    if (v.is_object()) return read_record_object(table, target, v.as_object());
    if (v.is_array()) return read_record_array(table, target, v.as_array());
    return std::unexpected(invalid_type(v, table.expecting));
}

// Reads straight from the text, without a Value for the record itself. Errors carry the reader's
// position at the moment they are found, so a missing field is reported just after the closing
// brace.
TextResult read_record(const AnyRecordTable& table, void* target, Reader& in) {
    auto next = in.peek();
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next == Reader::Next::Object) {
        if (auto ok = in.begin_object(); !ok) return ok;
        std::uint64_t seen = 0;
        std::string_view key;
        for (;;) {
            auto more = in.next_key_view(key);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            // The key view lasts only until the next call on the reader, so it is turned into an
            // index before the value is read or skipped.
            const std::size_t index = table.match_field_key(key);
            if (index == Ignored) {
                if (auto ok = in.skip_value(); !ok) return ok;
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) return std::unexpected(in.error(duplicate_field(key)));
            seen |= bit;
            if (auto ok = table.fields[index].read_text(target, in); !ok) return ok;
        }
        if (auto missing = table.first_missing(seen)) return std::unexpected(in.error(missing_field(*missing)));
        return {};
    }
    if (*next == Reader::Next::Array) {
        if (auto ok = in.begin_array(); !ok) return ok;
        for (std::size_t i = 0; i < table.fields.size(); ++i) {
            auto more = in.next_item();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) {
                // The array has closed, so each remaining field needs a default. Returning here
                // also matters because another next_item would act on the enclosing container.
                for (std::size_t j = i; j < table.fields.size(); ++j) {
                    if (!table.fields[j].has_default()) {
                        return std::unexpected(in.error(invalid_length(j, table.array_length)));
                    }
                }
                return {};
            }
            if (auto ok = table.fields[i].read_text(target, in); !ok) return ok;
        }
        // With all fields read the array is still open; this call consumes its closing bracket or
        // finds a surplus item.
        auto more = in.next_item();
        if (!more) return std::unexpected(std::move(more.error()));
        if (*more) return std::unexpected(in.error("trailing characters"));
        return {};
    }
    // Reads the whole value so the message can quote it; a syntax error inside it therefore wins
    // over the type error.
    auto value = in.read_value();
    if (!value) return std::unexpected(std::move(value.error()));
    return std::unexpected(in.error(invalid_type(*value, table.expecting)));
}

// Unlike read_record, lets the last duplicate of a key win and keeps reading after a field
// mismatch. The outer error is for broken text and ends the read at once; the inner one is for
// values that don't fit the record.
ValueTextResult read_record_as_value(const AnyRecordTable& table, void* target, Reader& in) {
    auto next = in.peek();
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next != Reader::Next::Object) {
        Value value;
        if (auto ok = in.read_value_into(value); !ok) return std::unexpected(std::move(ok.error()));
        return read_record(table, target, std::move(value));
    }
    if (auto ok = in.begin_object(); !ok) return std::unexpected(std::move(ok.error()));
    table.reset(target);
    std::uint64_t seen = 0;
    std::uint64_t failed = 0;
    std::vector<std::pair<std::size_t, std::string>> errors;  // latest error of each failed field
    std::string_view key;
    for (;;) {
        auto more = in.next_key_view(key);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        const std::size_t index = table.match_field_key(key);
        if (index == Ignored) {
            if (auto ok = in.skip_value(); !ok) return std::unexpected(std::move(ok.error()));
            continue;
        }
        auto read = table.fields[index].read_as_value(target, in);
        if (!read) return read;
        const std::uint64_t bit = std::uint64_t{1} << index;
        seen |= bit;
        if (*read) {
            // A later good value clears an earlier failure: for an integer field `a`,
            // {"a":"x","a":1} succeeds. The old message stays in `errors`, so the mask decides
            // which entries count.
            failed &= ~bit;
            continue;
        }
        failed |= bit;
        // Keeps at most one message per field, that of its latest failure.
        std::erase_if(errors, [&](const auto& e) { return e.first == index; });
        errors.emplace_back(index, std::move(read->error()));
    }
    // Of several failed fields the one with the lowest key_rank is reported, whatever the text
    // order: if `b` fails before `a`, the error is still that of `a`. `first` can't be null here,
    // as each bit set in `failed` has an entry. Missing fields are looked for only when no field
    // failed.
    if (failed) {
        const std::pair<std::size_t, std::string>* first = nullptr;
        for (const auto& e : errors) {
            if (!(failed >> e.first & 1)) continue;
            if (!first || table.key_rank[e.first] < table.key_rank[first->first]) first = &e;
        }
        return ReadResult(std::unexpected(first->second));
    }
    if (auto missing = table.first_missing(seen)) return ReadResult(std::unexpected(missing_field(*missing)));
    return ReadResult{};
}

// Writes fields in table order. is_absent is asked only for fields marked Omitted, and a skipped
// field leaves `first` alone, so no separator is written for it.
void write_record(Output& out, const AnyRecordTable& table, const void* record) {
    out.open('{');
    bool first = true;
    for (const AnyField& f : table.fields) {
        if (f.written == Written::Omitted && f.is_absent(record)) continue;
        out.separate(first);
        first = false;
        out.quoted_key(f.quoted_key);
        f.write(out, record);
    }
    out.close('}', !first);
}

}  // namespace detail

}  // namespace brimvale::json
