/*
 * Pins the exact text the JSON writer gives for floats, strings, key order and indented layout.
 * Inputs are literals or Value trees built in place, and the expected text is spelled out in full,
 * so a change of one character fails. Number formatting is checked directly through format_float
 * and again inside whole documents through write_compact and write_pretty.
 */
#include "json/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace brimvale::json {
namespace {

// Plain decimals run from 0.00001 to just below 1e16; past either end the text turns to an
// exponent. The styles differ just in the plus sign of a positive exponent: 1e16 gives 1e+16 or
// 1e16, while 1e-6 reads the same in both.
TEST(FormatFloat, BothStyles) {
    struct Case {
        double value;
        const char* signed_exponent;
        const char* bare_exponent;
    };
    const Case cases[] = {
        {200.0, "200.0", "200.0"},
        {1e15, "1000000000000000.0", "1000000000000000.0"},
        {212.35, "212.35", "212.35"},
        {0.5, "0.5", "0.5"},
        {0.00001, "0.00001", "0.00001"},
        {0.000012345, "0.000012345", "0.000012345"},
        {1e-6, "1e-6", "1e-6"},
        {1.5e-7, "1.5e-7", "1.5e-7"},
        {1e16, "1e+16", "1e16"},
        {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
        {1.2345e20, "1.2345e+20", "1.2345e20"},
        {-3.25, "-3.25", "-3.25"},
        {0.0, "0.0", "0.0"},
        {-0.0, "-0.0", "-0.0"},
        {0.1, "0.1", "0.1"},
        {123456.789, "123456.789", "123456.789"},
        {5e-324, "5e-324", "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e308"},
        {-2.5e100, "-2.5e+100", "-2.5e100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_float(c.value, FloatStyle::SignedExponent), c.signed_exponent) << c.signed_exponent;
        EXPECT_EQ(format_float(c.value, FloatStyle::BareExponent), c.bare_exponent) << c.bare_exponent;
    }
}

TEST(FormatFloat, NotFiniteIsNull) {
    for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(format_float(x, FloatStyle::SignedExponent), "null");
        EXPECT_EQ(write_compact(Value{x}, FloatStyle::BareExponent), "null");
    }
}

TEST(WriteString, Escapes) {
    std::string out;
    write_string(out, std::string_view("q\"b\\t\tn\nr\rf\fb\bc\x01 \x1f/\x7f\xc3\xa9"));
    EXPECT_EQ(out, "\"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\bc\\u0001 \\u001f/\x7f\xc3\xa9\"");
    out.clear();
    // The explicit length is needed: a view built from the pointer alone would stop at the NUL and
    // be empty.
    write_string(out, std::string_view("\0", 1));
    EXPECT_EQ(out, "\"\\u0000\"");
}

// Keys come out in byte order, not insertion order: B (0x42) precedes a (0x61), and the key
// starting with 0xC3 is last. The integer 60 and the float 60.0 must stay distinguishable.
TEST(WriteCompact, KeyOrderAndKinds) {
    Value v;
    v["b"] = 1;
    v["a"] = Array{Value{}, true, false, 60, 60.0};
    v["B"] = "x";
    v["\xc3\xa9"] = Object{};
    v["aa"] = Array{};
    v["min"] = std::numeric_limits<std::int64_t>::min();
    v["max"] = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(write_compact(v), "{\"B\":\"x\",\"a\":[null,true,false,60,60.0],\"aa\":[],\"b\":1,"
                                "\"max\":18446744073709551615,\"min\":-9223372036854775808,\"\xc3\xa9\":{}}");
}

TEST(WritePretty, TwoSpaceLayout) {
    Value v;
    v["url"] = Value{};
    v["flavor_dirs"] = Array{"_x_", "y"};
    v["empty"] = Array{};
    // No style is passed to write_pretty below, so this value shows that its default keeps the
    // plus sign.
    v["nested"]["k"] = 1.5e16;
    EXPECT_EQ(write_pretty(v),
              "{\n"
              "  \"empty\": [],\n"
              "  \"flavor_dirs\": [\n"
              "    \"_x_\",\n"
              "    \"y\"\n"
              "  ],\n"
              "  \"nested\": {\n"
              "    \"k\": 1.5e+16\n"
              "  },\n"
              "  \"url\": null\n"
              "}");
    EXPECT_EQ(write_pretty(Value{Object{}}), "{}");
    EXPECT_EQ(write_pretty(Value{3}), "3");
}

}  // namespace
}  // namespace brimvale::json
