#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brimvale::json {

class Value;
using Array = std::vector<Value>;
/// Each key once, in ascending bytewise order.
using Object = std::map<std::string, Value, std::less<>>;

/// A JSON value. Integers (exact over the signed and the unsigned 64-bit range) and floats
/// stay apart: 60 and 60.0 are different values.
class Value {
public:
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    /// Any integer type; non-negative values that fit int64 are stored as Int, larger
    /// unsigned ones as UInt, so that one number has one representation.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T n) : m_data(from_integer(n)) {}
    Value(double f) : m_data(f) {}
    Value(float f) : m_data(static_cast<double>(f)) {}
    Value(std::string s) : m_data(std::move(s)) {}
    Value(std::string_view s) : m_data(std::string(s)) {}
    Value(const char* s) : m_data(std::string(s)) {}
    Value(Array a) : m_data(std::move(a)) {}
    Value(Object o) : m_data(std::move(o)) {}

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_data.index()); }
    [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
    [[nodiscard]] bool is_bool() const { return kind() == Kind::Bool; }
    /// Int or UInt.
    [[nodiscard]] bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
    [[nodiscard]] bool is_float() const { return kind() == Kind::Float; }
    [[nodiscard]] bool is_number() const { return is_integer() || is_float(); }
    [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
    [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }
    [[nodiscard]] bool is_object() const { return kind() == Kind::Object; }

    /// Typed access; the kind must match (checked by assert).
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] double as_float() const;
    [[nodiscard]] const std::string& as_string() const;
    [[nodiscard]] std::string& as_string();
    [[nodiscard]] const Array& as_array() const;
    [[nodiscard]] Array& as_array();
    [[nodiscard]] const Object& as_object() const;
    [[nodiscard]] Object& as_object();

    /// The integer when this is an integer that fits; no value otherwise (floats included).
    [[nodiscard]] std::optional<std::int64_t> as_int64() const;
    [[nodiscard]] std::optional<std::uint64_t> as_uint64() const;
    /// Integer or float as a double (integers rounded to nearest); no value for other kinds.
    [[nodiscard]] std::optional<double> as_number() const;

    /// Object member lookup; nullptr when this is not an object or lacks the key.
    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    /// Object member, inserted as null when missing; a null value becomes an empty object first.
    Value& operator[](std::string_view key);
    /// Appends to an array; a null value becomes an empty array first.
    void push_back(Value v);

    friend bool operator==(const Value&, const Value&) = default;

private:
    using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

    // Built in the initializer rather than assigned in the body: assigning after default
    // construction trips GCC's maybe-uninitialized warning at every call site.
    template <std::integral T>
    static Data from_integer(T n) {
        if constexpr (std::is_signed_v<T>) {
            return Data(std::in_place_index<2>, static_cast<std::int64_t>(n));
        } else if (static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(INT64_MAX)) {
            return Data(std::in_place_index<2>, static_cast<std::int64_t>(n));
        } else {
            return Data(std::in_place_index<3>, static_cast<std::uint64_t>(n));
        }
    }

    Data m_data;
};

}  // namespace brimvale::json
