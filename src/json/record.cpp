#include "json/record.h"

#include <cmath>

#include <fmt/format.h>

namespace brimvale::json {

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

std::string describe_value(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int: return fmt::format("integer `{}`", *v.as_int64());
    case Value::Kind::UInt: return fmt::format("integer `{}`", *v.as_uint64());
    case Value::Kind::Float: {
        const double x = v.as_float();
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

}  // namespace brimvale::json
