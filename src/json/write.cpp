/*
 * Turns a JSON value tree into text by appending to the caller's string, which is never cleared
 * first. The public write functions each build a short-lived Writer that walks the tree
 * recursively, changes its depth around containers and hands strings and integers to the free
 * functions, which also work on their own. Floats pass through one static formatter by either
 * route, so a number in a given style looks the same alone and inside a document.
 */
#include "json/write.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brimvale::json {

namespace {

// 0: written raw; 'u': \u00xx; else the letter after the backslash.
constexpr std::array<char, 256> k_escapes = [] {
    std::array<char, 256> table{};
    // This loop has to come first: the named escapes below overwrite 'u' for bytes such as tab and
    // line feed.
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['"'] = '"';
    table['\\'] = '\\';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    return table;
}();

class Writer {
public:
    Writer(std::string& out, FloatStyle style, bool pretty) : m_out(out), m_style(style), m_pretty(pretty) {}

    // Calls itself through write_array and write_object, so the nesting of the value is also the
    // depth of the call stack.
    void write(const Value& v) {
        switch (v.kind()) {
        case Value::Kind::Null: m_out += "null"; break;
        case Value::Kind::Bool: m_out += v.as_bool() ? "true" : "false"; break;
        case Value::Kind::Int: append_integer(m_out, *v.as_int64()); break;
        case Value::Kind::UInt: append_integer(m_out, *v.as_uint64()); break;
        case Value::Kind::Float: append_float(m_out, v.as_float(), m_style); break;
        case Value::Kind::String: write_string(m_out, v.as_string()); break;
        case Value::Kind::Array: write_array(v.as_array()); break;
        case Value::Kind::Object: write_object(v.as_object()); break;
        }
    }

    static void append_float(std::string& out, double x, FloatStyle style);

private:
    void write_array(const Array& array) {
        if (array.empty()) {
            m_out += "[]";
            return;
        }
        m_out += '[';
        ++m_depth;
        bool first = true;
        for (const Value& item : array) {
            if (!first) m_out += ',';
            first = false;
            newline();
            write(item);
        }
        // Lowered before the line break, so the closing bracket lines up with the line that opened
        // the array: outermost items get two spaces, their bracket none.
        --m_depth;
        newline();
        m_out += ']';
    }

    void write_object(const Object& object) {
        if (object.empty()) {
            m_out += "{}";
            return;
        }
        m_out += '{';
        ++m_depth;
        bool first = true;
        for (const auto& [key, item] : object) {
            if (!first) m_out += ',';
            first = false;
            newline();
            write_string(m_out, key);
            m_out += m_pretty ? ": " : ":";
            write(item);
        }
        --m_depth;
        newline();
        m_out += '}';
    }

    void newline() {
        if (!m_pretty) return;
        m_out += '\n';
        m_out.append(2 * m_depth, ' ');
    }

    std::string& m_out;
    FloatStyle m_style;
    bool m_pretty;
    std::size_t m_depth = 0;
};

void Writer::append_float(std::string& out, double x, FloatStyle style) {
    // to_chars would write "inf" or "nan", which lack the 'e' that ends the digit loop below, and
    // JSON has no literal for either.
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits in scientific form, "-d.ddde+XX"; laid out again below since
    // to_chars pads the exponent and switches forms at other borders.
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    assert(ec == std::errc{});
    const char* p = buf;
    // Negative zero keeps its sign too: "-0e+00" comes out as "-0.0".
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[20];
    std::size_t count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    ++p;  // 'e'
    // from_chars accepts no leading '+', so the sign is noted and skipped by hand.
    const bool negative_exponent = *p == '-';
    ++p;
    int exponent = 0;
    std::from_chars(p, end, exponent);
    if (negative_exponent) exponent = -exponent;

    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            // 1.5e-04 gives digits "15" and exponent -4, so three zeros follow the point: 0.00015.
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, count);
            return;
        }
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        // For 1.5e+03 there are two digits and whole is 4, so two zeros are added: 1500.0. For
        // 1.25e+01 whole is 2 and the point falls inside the digits: 12.5.
        if (count <= whole) {
            out.append(digits, count);
            out.append(whole - count, '0');
            out += ".0";
        } else {
            out.append(digits, whole);
            out += '.';
            out.append(digits + whole, count - whole);
        }
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, count - 1);
    }
    out += 'e';
    if (negative_exponent) {
        out += '-';
    } else if (style == FloatStyle::SignedExponent) {
        out += '+';
    }
    // The sign is already written, so only the magnitude is passed, and the padding goes: "07"
    // becomes 7. The cast selects an overload, since a plain int would be ambiguous.
    append_integer(out, static_cast<std::int64_t>(negative_exponent ? -exponent : exponent));
}

}  // namespace

void append_integer(std::string& out, std::int64_t n) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    assert(ec == std::errc{});
    out.append(buf, end);
}

void append_integer(std::string& out, std::uint64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    assert(ec == std::errc{});
    out.append(buf, end);
}

void append_float(std::string& out, double x, FloatStyle style) {
    Writer::append_float(out, x, style);
}

std::string format_float(double x, FloatStyle style) {
    std::string out;
    append_float(out, x, style);
    return out;
}

void write_string(std::string& out, std::string_view s) {
    out += '"';
    const char* data = s.data();
    std::size_t run = 0;  // start of the bytes not yet appended
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Without the cast, bytes from 0x80 up would give a negative index where char is signed.
        const char escape = k_escapes[static_cast<unsigned char>(data[i])];
        if (escape == 0) continue;
        // Flushes the plain bytes before the escape; the next run then starts after the escaped
        // byte, which is never copied raw.
        out.append(data + run, i - run);
        run = i + 1;
        out += '\\';
        if (escape != 'u') {
            out += escape;
            continue;
        }
        static constexpr char k_hex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(data[i]);
        out += "u00";
        out += k_hex[byte >> 4];
        out += k_hex[byte & 0xf];
    }
    out.append(data + run, s.size() - run);
    out += '"';
}

void write_compact(std::string& out, const Value& v, FloatStyle style) {
    Writer(out, style, false).write(v);
}

std::string write_compact(const Value& v, FloatStyle style) {
    std::string out;
    write_compact(out, v, style);
    return out;
}

void write_pretty(std::string& out, const Value& v, FloatStyle style) {
    Writer(out, style, true).write(v);
}

std::string write_pretty(const Value& v, FloatStyle style) {
    std::string out;
    write_pretty(out, v, style);
    return out;
}

}  // namespace brimvale::json
