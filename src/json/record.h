#pragma once

// Table-driven typed records: each record type lists its fields once (key, value type, what a
// missing key reads as, what an absent value writes as) and gets a writer and two readers,
// from a dynamic Value and straight from text, with fixed error texts.
//
//   struct Zone {
//       std::string zone;
//       std::optional<double> x;
//       static const json::RecordTable<Zone>& json_record();
//   };
//   const json::RecordTable<Zone>& Zone::json_record() {
//       static const json::RecordTable<Zone> table("Zone", {
//           json::field<&Zone::zone>("zone", json::Missing::Required),
//           json::field<&Zone::x>("x", json::Missing::Absent, json::Written::Omitted),
//       });
//       return table;
//   }
//
// Value types and their codecs: std::string, bool, std::uint8_t, std::int32_t, std::uint32_t,
// std::int64_t, std::uint64_t, double, json::Value, std::optional<T>, std::vector<T> (read by
// the lenient list rule), and any record type. A field can name another codec (StrictList).

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/lenient_list.h"
#include "json/parse.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/write.h"

namespace brimvale::json {

/// What a record read from an object gets when the object lacks the key.
enum class Missing {
    Required,       // "missing field `{}`"
    Default,        // the value of the default-constructed record
    Absent,         // optional left empty; no default in the array form
    DefaultAbsent,  // optional left empty, and counts as a field with a default
};

/// How a field is written when its value is absent.
enum class Written {
    Always,   // always written; an empty optional as null
    Omitted,  // key left out when the optional is empty or the list is empty
    Null,     // key written with null (same bytes as Always; says what the table means)
};

enum class Layout { Compact, Pretty };

/// Where a record writer appends its text, and how.
struct Output {
    std::string& text;
    FloatStyle style = FloatStyle::SignedExponent;
    Layout layout = Layout::Compact;
    std::size_t depth = 0;

    void open(char bracket) {
        text += bracket;
        ++depth;
    }
    /// Before a member or item: "," unless it is the first, then the line break in pretty layout.
    void separate(bool first) {
        if (!first) text += ',';
        newline();
    }
    void key(std::string_view name) {
        write_string(text, name);
        text += layout == Layout::Pretty ? ": " : ":";
    }
    /// A key already written as a JSON string literal.
    void quoted_key(std::string_view literal) {
        text += literal;
        text += layout == Layout::Pretty ? ": " : ":";
    }
    void close(char bracket, bool any) {
        --depth;
        if (any) newline();
        text += bracket;
    }

private:
    void newline() {
        if (layout != Layout::Pretty) return;
        text += '\n';
        text.append(2 * depth, ' ');
    }
};

/// A JSON value as compact or pretty text, following `out`'s layout and depth.
void write_value(Output& out, const Value& v);

/// The value description of the error texts: "null", "boolean `true`", "integer `5`",
/// "floating point `60.0`", "string \"abc\"", "sequence", "map".
[[nodiscard]] std::string describe_value(const Value& v);
/// "invalid type: {}, expected {}".
[[nodiscard]] std::string invalid_type(const Value& found, std::string_view expected);
/// "invalid value: {}, expected {}".
[[nodiscard]] std::string invalid_value(const Value& found, std::string_view expected);
/// "missing field `{}`".
[[nodiscard]] std::string missing_field(std::string_view key);
/// "duplicate field `{}`".
[[nodiscard]] std::string duplicate_field(std::string_view key);
/// "invalid length {}, expected {}".
[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view expected);

using ReadResult = std::expected<void, std::string>;
using TextResult = std::expected<void, ParseError>;
/// Reading from text with the outcome of reading the dynamic value that the text holds: the
/// outer error is the text's own (syntax, depth), the inner one the record rules'.
using ValueTextResult = std::expected<ReadResult, ParseError>;

template <typename T>
struct Codec;

template <typename R>
struct RecordTable;

template <typename R>
concept Record = requires {
    { R::json_record() } -> std::same_as<const RecordTable<R>&>;
};

/// A field row with its record's type erased: the functions take the record by address and
/// the ones that field<&R::member> makes cast it back to R, so that the table's constructor,
/// the readers and the writer are compiled once for all record types (record.cpp).
struct AnyField {
    std::string_view key;
    std::string quoted_key;  // `key` as a JSON string literal, filled in by the table
    Missing missing = Missing::Required;
    Written written = Written::Always;
    ReadResult (*read_value)(void* record, Value&&) = nullptr;
    TextResult (*read_text)(void* record, Reader&) = nullptr;
    ValueTextResult (*read_as_value)(void* record, Reader&) = nullptr;
    void (*write)(Output&, const void* record) = nullptr;
    bool (*is_absent)(const void* record) = nullptr;

    [[nodiscard]] bool has_default() const { return missing == Missing::Default || missing == Missing::DefaultAbsent; }
};

/// A field row of record type R; a RecordTable<R> takes no other record's rows.
template <typename R>
struct Field : AnyField {};

/// What match_field_key gives for a key that names no field.
inline constexpr std::size_t Ignored = static_cast<std::size_t>(-1);

/// The field table of some record type, which `reset` sets to its default-constructed value.
struct AnyRecordTable {
    AnyRecordTable(std::string_view name, std::vector<AnyField> list, void (*reset)(void* record));
    // Out of line, so that each RecordTable<R>'s destructor only calls it.
    ~AnyRecordTable();

    /// Index of the field whose key equals `key` byte for byte; Ignored for any other key.
    [[nodiscard]] std::size_t match_field_key(std::string_view key) const {
        // Sizes and first bytes rule out most fields before any full comparison.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string_view name = fields[i].key;
            if (name.size() != key.size()) continue;
            // Keys are short: a plain loop beats a call to memcmp.
            std::size_t j = 0;
            while (j < key.size() && name[j] == key[j]) ++j;
            if (j == key.size()) return i;
        }
        return Ignored;
    }

    /// The key of the first required field in declaration order that `seen` lacks.
    [[nodiscard]] std::optional<std::string_view> first_missing(std::uint64_t seen) const {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].missing == Missing::Required && !(seen >> i & 1)) return fields[i].key;
        }
        return std::nullopt;
    }

    std::string expecting;     // "struct Zone"
    std::string array_length;  // "struct Zone with 5 elements"
    std::vector<AnyField> fields;
    std::vector<std::size_t> key_rank;  // place of each field's key in byte order of the keys
    void (*reset)(void* record);
};

template <typename R>
struct RecordTable : AnyRecordTable {
    RecordTable(std::string_view name, std::initializer_list<Field<R>> list)
        : AnyRecordTable(name, std::vector<AnyField>(list.begin(), list.end()),
                         [](void* record) { *static_cast<R*>(record) = R{}; }) {}
};

namespace detail {

template <typename M>
struct MemberPointer;
template <typename C, typename T>
struct MemberPointer<T C::*> {
    using Class = C;
    using Type = T;
};

/// Reads a value through a codec from text: its own text reader when it has one, else the
/// whole value as a Value, with an error at the place where that value ended.
template <typename C, typename T>
TextResult read_text_with(T& target, Reader& in) {
    if constexpr (requires { C::read_text(target, in); }) {
        return C::read_text(target, in);
    } else {
        auto value = in.read_value();
        if (!value) return std::unexpected(std::move(value.error()));
        if (auto ok = C::read(target, std::move(*value)); !ok) return std::unexpected(in.error(std::move(ok.error())));
        return {};
    }
}

/// The whole value read as a Value, then by the codec's value rules.
template <typename C, typename T>
ValueTextResult read_via_value(T& target, Reader& in) {
    Value value;
    if (auto ok = in.read_value_into(value); !ok) return std::unexpected(std::move(ok.error()));
    return C::read(target, std::move(value));
}

/// Reads a value from text as if from the Value it holds: the codec's own way when it has one
/// (lists and records, which build no Value for their members), else through a Value.
template <typename C, typename T>
ValueTextResult read_as_value_with(T& target, Reader& in) {
    if constexpr (requires { C::read_as_value(target, in); }) {
        return C::read_as_value(target, in);
    } else {
        return read_via_value<C>(target, in);
    }
}

/// A number codec's reading from text: a number that `C::from_number` takes is stored
/// straight away; any other value goes through its Value, which gives the same errors.
template <typename C, typename T>
TextResult read_number_text(T& target, Reader& in) {
    Reader::Number number;
    auto is_number = in.read_number(number);
    if (!is_number) return std::unexpected(std::move(is_number.error()));
    if (*is_number && C::from_number(target, number)) return {};
    auto value = *is_number ? std::expected<Value, ParseError>(number.to_value()) : in.read_value();
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto ok = C::read(target, std::move(*value)); !ok) return std::unexpected(in.error(std::move(ok.error())));
    return {};
}

template <typename C, typename T>
ValueTextResult read_number_as_value(T& target, Reader& in) {
    Reader::Number number;
    auto is_number = in.read_number(number);
    if (!is_number) return std::unexpected(std::move(is_number.error()));
    if (!*is_number) return read_via_value<C>(target, in);
    if (C::from_number(target, number)) return ReadResult{};
    return C::read(target, number.to_value());
}

template <typename C, typename T>
bool is_absent_with(const T& value) {
    if constexpr (requires { C::is_absent(value); }) {
        return C::is_absent(value);
    } else {
        return false;
    }
}

}  // namespace detail

/// One row of a record table for the data member `Member`, read and written by `C`.
template <auto Member, typename C = Codec<typename detail::MemberPointer<decltype(Member)>::Type>>
[[nodiscard]] Field<typename detail::MemberPointer<decltype(Member)>::Class> field(
    std::string_view key, Missing missing, Written written = Written::Always) {
    using R = typename detail::MemberPointer<decltype(Member)>::Class;
    Field<R> f;
    f.key = key;
    f.missing = missing;
    f.written = written;
    f.read_value = [](void* r, Value&& v) { return C::read(static_cast<R*>(r)->*Member, std::move(v)); };
    f.read_text = [](void* r, Reader& in) { return detail::read_text_with<C>(static_cast<R*>(r)->*Member, in); };
    f.read_as_value = [](void* r, Reader& in) {
        return detail::read_as_value_with<C>(static_cast<R*>(r)->*Member, in);
    };
    f.write = [](Output& out, const void* r) { C::write(out, static_cast<const R*>(r)->*Member); };
    f.is_absent = [](const void* r) { return detail::is_absent_with<C>(static_cast<const R*>(r)->*Member); };
    return f;
}

/// The entries of one object in ascending byte order of their keys, with the value of the key
/// handed out last held back until it is read or skipped.
class EntryCursor {
public:
    explicit EntryCursor(Object& entries) : m_next(entries.begin()), m_end(entries.end()) {}

    /// The next key's field index or Ignored; no value once the entries are exhausted.
    [[nodiscard]] std::optional<std::size_t> next_key(const AnyRecordTable& table) {
        if (m_next == m_end) return std::nullopt;
        m_held = &m_next->second;
        return table.match_field_key((m_next++)->first);
    }
    /// The held-back value read by `read` (Value&& -> ReadResult); "value is missing" when
    /// none is held.
    template <typename Read>
    [[nodiscard]] ReadResult next_value(Read&& read) {
        if (!m_held) return std::unexpected(std::string("value is missing"));
        Value* value = std::exchange(m_held, nullptr);
        return read(std::move(*value));
    }
    void skip_value() { m_held = nullptr; }

private:
    Object::iterator m_next;
    Object::iterator m_end;
    Value* m_held = nullptr;
};

/// The values of one array, each handed out once, in order.
class ElementCursor {
public:
    explicit ElementCursor(Array& values) : m_values(values) {}

    /// True when the next value was read by `read` (Value&& -> ReadResult), false when the
    /// values are exhausted, or the reader's error.
    template <typename Read>
    [[nodiscard]] std::expected<bool, std::string> next_element(Read&& read) {
        if (m_position == m_values.size()) return false;
        if (auto ok = read(std::move(m_values[m_position++])); !ok) return std::unexpected(std::move(ok.error()));
        return true;
    }
    [[nodiscard]] bool exhausted() const { return m_position == m_values.size(); }

private:
    Array& m_values;
    std::size_t m_position = 0;
};

namespace detail {

// The readers and the writer below, for the record at `target` of the table's type.
[[nodiscard]] ReadResult read_record_object(const AnyRecordTable& table, void* target, Object& entries);
[[nodiscard]] ReadResult read_record_array(const AnyRecordTable& table, void* target, Array& values);
[[nodiscard]] ReadResult read_record(const AnyRecordTable& table, void* target, Value&& v);
[[nodiscard]] TextResult read_record(const AnyRecordTable& table, void* target, Reader& in);
[[nodiscard]] ValueTextResult read_record_as_value(const AnyRecordTable& table, void* target, Reader& in);
void write_record(Output& out, const AnyRecordTable& table, const void* record);

}  // namespace detail

/// Reads `target` from an object's entries (consumed), in ascending byte order of the keys.
template <Record R>
[[nodiscard]] ReadResult read_record_object(R& target, Object& entries) {
    return detail::read_record_object(R::json_record(), &target, entries);
}

/// Reads `target` from an array's values (consumed), element i as field i.
template <Record R>
[[nodiscard]] ReadResult read_record_array(R& target, Array& values) {
    return detail::read_record_array(R::json_record(), &target, values);
}

/// Reads `target` from a Value (consumed): object form by key, array form by position.
template <Record R>
[[nodiscard]] ReadResult read_record(R& target, Value&& v) {
    return detail::read_record(R::json_record(), &target, std::move(v));
}

/// Reads `target` straight from text at the place where a value begins: members in source
/// order, a key given twice refused, unknown keys' values scanned over.
template <Record R>
[[nodiscard]] TextResult read_record(R& target, Reader& in) {
    return detail::read_record(R::json_record(), &target, in);
}

/// Reads `target` from text with the outcome of read_record(target, Value) on the value that
/// the text holds, without building that value for an object: of a key given twice the later
/// value counts, and of several faulty values the one under the smallest key is reported.
/// Other forms go through a Value. List elements read from text take this way.
template <Record R>
[[nodiscard]] ValueTextResult read_record_as_value(R& target, Reader& in) {
    return detail::read_record_as_value(R::json_record(), &target, in);
}

/// The record read from a Value, which it consumes; the error text carries no position.
template <Record R>
[[nodiscard]] std::expected<R, std::string> record_from_value(Value&& v) {
    R record{};
    if (auto ok = read_record(record, std::move(v)); !ok) return std::unexpected(std::move(ok.error()));
    return record;
}

/// The record read from a whole text (whitespace around it allowed, "trailing characters" for
/// anything else after it); the error carries the line and column where reading stopped.
template <Record R>
[[nodiscard]] std::expected<R, ParseError> record_from_text(std::string_view text, ParseOptions options = {}) {
    Reader in(text, options);
    R record{};
    if (auto ok = read_record(record, in); !ok) return std::unexpected(std::move(ok.error()));
    if (auto end = in.finish(); !end) return std::unexpected(std::move(end.error()));
    return record;
}

/// Appends the record's object: fields in declaration order, absent ones left out where the
/// table says so.
template <Record R>
void write_record(Output& out, const R& record) {
    detail::write_record(out, R::json_record(), &record);
}

template <Record R>
[[nodiscard]] std::string record_to_json(const R& record, FloatStyle style = FloatStyle::SignedExponent,
                                         Layout layout = Layout::Compact) {
    std::string text;
    Output out{text, style, layout};
    write_record(out, record);
    return text;
}

// ---- codecs ----

template <>
struct Codec<std::string> {
    static ReadResult read(std::string& target, Value&& v) {
        if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
        target = v.as_string();
        return {};
    }
    static void write(Output& out, const std::string& s) { write_string(out.text, s); }
};

template <>
struct Codec<bool> {
    static ReadResult read(bool& target, Value&& v) {
        if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
        target = v.as_bool();
        return {};
    }
    static void write(Output& out, bool b) { out.text += b ? "true" : "false"; }
};

namespace detail {

template <typename T>
struct IntegerCodec {
    static constexpr std::string_view name() {
        if constexpr (std::same_as<T, std::uint8_t>) return "u8";
        if constexpr (std::same_as<T, std::int32_t>) return "i32";
        if constexpr (std::same_as<T, std::uint32_t>) return "u32";
        if constexpr (std::same_as<T, std::int64_t>) return "i64";
        if constexpr (std::same_as<T, std::uint64_t>) return "u64";
    }
    static ReadResult read(T& target, Value&& v) {
        if (!v.is_integer()) return std::unexpected(invalid_type(v, name()));
        if constexpr (std::is_signed_v<T>) {
            const auto n = v.as_int64();
            if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) {
                return std::unexpected(invalid_value(v, name()));
            }
            target = static_cast<T>(*n);
        } else {
            const auto n = v.as_uint64();
            if (!n || *n > std::numeric_limits<T>::max()) return std::unexpected(invalid_value(v, name()));
            target = static_cast<T>(*n);
        }
        return {};
    }
    /// Stores `n` when it is an integer in range, as read would.
    static bool from_number(T& target, const Reader::Number& n) {
        using Kind = Reader::Number::Kind;
        if (n.kind == Kind::UInt && n.uint_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            target = static_cast<T>(n.uint_value);
            return true;
        }
        if constexpr (std::is_signed_v<T>) {
            if (n.kind == Kind::Int && n.int_value >= std::numeric_limits<T>::min()) {
                target = static_cast<T>(n.int_value);
                return true;
            }
        }
        return false;
    }
    static TextResult read_text(T& target, Reader& in) { return read_number_text<IntegerCodec>(target, in); }
    static ValueTextResult read_as_value(T& target, Reader& in) { return read_number_as_value<IntegerCodec>(target, in); }
    static void write(Output& out, T n) {
        if constexpr (std::is_signed_v<T>) {
            append_integer(out.text, static_cast<std::int64_t>(n));
        } else {
            append_integer(out.text, static_cast<std::uint64_t>(n));
        }
    }
};

}  // namespace detail

template <>
struct Codec<std::uint8_t> : detail::IntegerCodec<std::uint8_t> {};
template <>
struct Codec<std::int32_t> : detail::IntegerCodec<std::int32_t> {};
template <>
struct Codec<std::uint32_t> : detail::IntegerCodec<std::uint32_t> {};
template <>
struct Codec<std::int64_t> : detail::IntegerCodec<std::int64_t> {};
template <>
struct Codec<std::uint64_t> : detail::IntegerCodec<std::uint64_t> {};

template <>
struct Codec<double> {
    static ReadResult read(double& target, Value&& v) {
        const auto x = v.as_number();
        if (!x) return std::unexpected(invalid_type(v, "f64"));
        target = *x;
        return {};
    }
    static bool from_number(double& target, const Reader::Number& n) {
        switch (n.kind) {
        case Reader::Number::Kind::Int: target = static_cast<double>(n.int_value); return true;
        case Reader::Number::Kind::UInt: target = static_cast<double>(n.uint_value); return true;
        case Reader::Number::Kind::Float: target = n.float_value; return true;
        }
        return false;
    }
    static TextResult read_text(double& target, Reader& in) { return detail::read_number_text<Codec>(target, in); }
    static ValueTextResult read_as_value(double& target, Reader& in) {
        return detail::read_number_as_value<Codec>(target, in);
    }
    static void write(Output& out, double x) { append_float(out.text, x, out.style); }
};

/// A JSON value held whole.
template <>
struct Codec<Value> {
    static ReadResult read(Value& target, Value&& v) {
        target = std::move(v);
        return {};
    }
    static TextResult read_text(Value& target, Reader& in) { return in.read_value_into(target); }
    static void write(Output& out, const Value& v) { write_value(out, v); }
};

template <typename T>
struct Codec<std::optional<T>> {
    static ReadResult read(std::optional<T>& target, Value&& v) {
        if (v.is_null()) {
            target.reset();
            return {};
        }
        T value{};
        if (auto ok = Codec<T>::read(value, std::move(v)); !ok) return ok;
        target = std::move(value);
        return {};
    }
    static TextResult read_text(std::optional<T>& target, Reader& in) {
        auto next = in.peek();
        if (!next) return std::unexpected(std::move(next.error()));
        if (*next == Reader::Next::Null) {
            target.reset();
            return in.skip_value();
        }
        T value{};
        if (auto ok = detail::read_text_with<Codec<T>>(value, in); !ok) return ok;
        target = std::move(value);
        return {};
    }
    static ValueTextResult read_as_value(std::optional<T>& target, Reader& in) {
        auto next = in.peek();
        if (!next) return std::unexpected(std::move(next.error()));
        if (*next == Reader::Next::Null) {
            if (auto ok = in.skip_value(); !ok) return std::unexpected(std::move(ok.error()));
            target.reset();
            return ReadResult{};
        }
        T value{};
        auto read = detail::read_as_value_with<Codec<T>>(value, in);
        if (!read || !*read) return read;
        target = std::move(value);
        return ReadResult{};
    }
    static void write(Output& out, const std::optional<T>& v) {
        if (v) {
            Codec<T>::write(out, *v);
        } else {
            out.text += "null";
        }
    }
    static bool is_absent(const std::optional<T>& v) { return !v.has_value(); }
};

namespace detail {

template <typename E>
void write_list(Output& out, const std::vector<E>& items) {
    out.open('[');
    bool first = true;
    for (const E& item : items) {
        out.separate(first);
        first = false;
        Codec<E>::write(out, item);
    }
    out.close(']', !first);
}

}  // namespace detail

/// A list field by the lenient list rule: null, an array, or an object keyed by numbers.
template <typename E>
struct Codec<std::vector<E>> {
    static ReadResult read(std::vector<E>& target, Value&& v) {
        auto list = lenient_list<E>(std::move(v), [](Value&& item) -> std::expected<E, std::string> {
            E element{};
            if (auto ok = Codec<E>::read(element, std::move(item)); !ok) return std::unexpected(std::move(ok.error()));
            return element;
        });
        if (!list) return std::unexpected(std::move(list.error()));
        target = std::move(*list);
        return {};
    }
    /// From text, a list given as an array is read item by item without building its Value;
    /// an element's failure is reported once the whole list was scanned, at its end, as when
    /// the list is read whole first. Other values go through a Value.
    static TextResult read_text(std::vector<E>& target, Reader& in) {
        auto read = read_as_value(target, in);
        if (!read) return std::unexpected(std::move(read.error()));
        if (!*read) return std::unexpected(in.error(std::move(read->error())));
        return {};
    }
    static ValueTextResult read_as_value(std::vector<E>& target, Reader& in) {
        auto next = in.peek();
        if (!next) return std::unexpected(std::move(next.error()));
        if (*next != Reader::Next::Array) return detail::read_via_value<Codec>(target, in);
        if (auto ok = in.begin_array(); !ok) return std::unexpected(std::move(ok.error()));
        std::vector<E> list;
        ReadResult failure;
        for (;;) {
            auto more = in.next_item();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            if (!failure) {
                if (auto ok = in.skip_value(); !ok) return std::unexpected(std::move(ok.error()));
                continue;
            }
            E element{};
            auto read = detail::read_as_value_with<Codec<E>>(element, in);
            if (!read) return read;
            if (!*read) {
                failure = std::move(*read);
                continue;
            }
            list.push_back(std::move(element));
        }
        if (!failure) return failure;
        target = std::move(list);
        return ReadResult{};
    }
    static void write(Output& out, const std::vector<E>& items) { detail::write_list(out, items); }
    static bool is_absent(const std::vector<E>& items) { return items.empty(); }
};

/// A list that must be a JSON array ("invalid type: ..., expected a sequence" otherwise), as the
/// settings files read theirs.
template <typename E>
struct StrictList {
    static ReadResult read(std::vector<E>& target, Value&& v) {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        std::vector<E> list;
        list.reserve(v.as_array().size());
        for (Value& item : v.as_array()) {
            E element{};
            if (auto ok = Codec<E>::read(element, std::move(item)); !ok) return ok;
            list.push_back(std::move(element));
        }
        target = std::move(list);
        return {};
    }
    static void write(Output& out, const std::vector<E>& items) { detail::write_list(out, items); }
    static bool is_absent(const std::vector<E>& items) { return items.empty(); }
};

template <Record R>
struct Codec<R> {
    static ReadResult read(R& target, Value&& v) { return read_record(target, std::move(v)); }
    static TextResult read_text(R& target, Reader& in) { return read_record(target, in); }
    static ValueTextResult read_as_value(R& target, Reader& in) { return read_record_as_value(target, in); }
    static void write(Output& out, const R& record) { write_record(out, record); }
};

}  // namespace brimvale::json
