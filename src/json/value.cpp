#include "json/value.h"

#include <cassert>
#include <utility>

namespace brimvale::json {

bool Value::as_bool() const {
    assert(is_bool() && "as_bool on another kind");
    return std::get<bool>(m_data);
}

double Value::as_float() const {
    assert(is_float() && "as_float on another kind");
    return std::get<double>(m_data);
}

const std::string& Value::as_string() const {
    assert(is_string() && "as_string on another kind");
    return std::get<std::string>(m_data);
}

std::string& Value::as_string() {
    assert(is_string() && "as_string on another kind");
    return std::get<std::string>(m_data);
}

const Array& Value::as_array() const {
    assert(is_array() && "as_array on another kind");
    return std::get<Array>(m_data);
}

Array& Value::as_array() {
    assert(is_array() && "as_array on another kind");
    return std::get<Array>(m_data);
}

const Object& Value::as_object() const {
    assert(is_object() && "as_object on another kind");
    return std::get<Object>(m_data);
}

Object& Value::as_object() {
    assert(is_object() && "as_object on another kind");
    return std::get<Object>(m_data);
}

std::optional<std::int64_t> Value::as_int64() const {
    // A UInt is always above INT64_MAX, so only Int fits.
    if (const auto* n = std::get_if<std::int64_t>(&m_data)) return *n;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_uint64() const {
    if (const auto* n = std::get_if<std::uint64_t>(&m_data)) return *n;
    if (const auto* n = std::get_if<std::int64_t>(&m_data); n && *n >= 0) {
        return static_cast<std::uint64_t>(*n);
    }
    return std::nullopt;
}

std::optional<double> Value::as_number() const {
    switch (kind()) {
    case Kind::Int: return static_cast<double>(std::get<std::int64_t>(m_data));
    case Kind::UInt: return static_cast<double>(std::get<std::uint64_t>(m_data));
    case Kind::Float: return std::get<double>(m_data);
    default: return std::nullopt;
    }
}

const Value* Value::find(std::string_view key) const {
    const auto* object = std::get_if<Object>(&m_data);
    if (!object) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Value::operator[](std::string_view key) {
    if (is_null()) m_data = Object{};
    assert(is_object() && "operator[] on a value that is neither null nor an object");
    auto& object = std::get<Object>(m_data);
    auto it = object.lower_bound(key);
    if (it == object.end() || it->first != key) it = object.emplace_hint(it, std::string(key), Value{});
    return it->second;
}

void Value::push_back(Value v) {
    if (is_null()) m_data = Array{};
    assert(is_array() && "push_back on a value that is neither null nor an array");
    std::get<Array>(m_data).push_back(std::move(v));
}

}  // namespace brimvale::json
