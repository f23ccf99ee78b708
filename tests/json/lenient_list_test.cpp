/*
 * Covers reading a list from JSON that may also be null or an object. An object's values are put
 * in order by reading its keys as numbers, and each value can then go through a reader that may
 * fail. The tests fix that order, the spelling of keys that count as numbers, and which failure is
 * reported.
 */
#include "json/lenient_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/parse.h"
#include "json/write.h"

namespace brimvale::json {
namespace {

// The values of the list in order, as compact text.
std::string order_of(const char* text) {
    // Returns either the ordered values or the error text, so the table below can hold both kinds
    // of result in one column.
    auto v = parse(text);
    EXPECT_TRUE(v) << text;
    auto items = lenient_values(std::move(*v));
    if (!items) return items.error();
    return write_compact(Value{std::move(*items)});
}

TEST(LenientList, OrderOfItems) {
    struct Case {
        const char* text;
        const char* order;
    };
    // Numeric keys sort by value, so 2 comes before 10, and equal values sort by text: "+1", "01",
    // "1", "1.0". Keys that are not numbers come after the largest finite number but before
    // infinity, in text order. A negative NaN goes first and a positive one last.
    const Case cases[] = {
        {"null", "[]"},
        {"[]", "[]"},
        {"{}", "[]"},
        {"[3,1,2]", "[3,1,2]"},
        {R"({"2":"a","10":"b","1":"c"})", R"(["c","a","b"])"},
        {R"({"x":"x","1":"1"})", R"(["1","x"])"},
        {R"({"1.0":"d","1":"c","01":"b","+1":"a"})", R"(["a","b","c","d"])"},
        {R"({"0":"0","-0":"-0"})", R"(["-0","0"])"},
        {R"({"b":"b","a":"a","inf":"inf","nan":"nan","-nan":"-nan","-inf":"-inf","1e999":"1e999"})",
         R"(["-nan","-inf","a","b","1e999","inf","nan"])"},
        {R"({"b":"b","1.7976931348623157e308":"max","A":"A","1e308":"1e308"})", R"(["1e308","max","A","b"])"},
        {R"({"-1.5":"a","-2":"b","1e-400":"c","-1e-400":"d"})", R"(["b","a","d","c"])"},
        {"true", "expected a list, got true"},
        {"5", "expected a list, got 5"},
        {"2.5", "expected a list, got 2.5"},
        {"3.0", "expected a list, got 3.0"},
        {R"("abc")", R"(expected a list, got "abc")"},
    };
    for (const Case& c : cases) EXPECT_EQ(order_of(c.text), c.order) << c.text;
}

TEST(LenientList, OrderKeyReading) {
    // The whole key has to be a number. Spaces, hex, digit separators or an unfinished exponent
    // make it an ordinary text key instead.
    const char* unreadable[] = {" 1", "1 ", "0x10", "1_000", "e5", ".", "+", "-", "", "infinit", "nan(1)", "--1",
                                "1e", "1e+", "1.2.3"};
    for (const char* key : unreadable) EXPECT_FALSE(read_order_key(key)) << key;
    struct Case {
        const char* key;
        double value;
    };
    // A value too large for a double reads as infinity and is not refused, which is why "1e999"
    // sorts next to "inf".
    const Case readable[] = {{".5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0}, {"1E+3", 1000.0}, {"-2.5e-1", -0.25},
                             {"Infinity", INFINITY}, {"INF", INFINITY}, {"-inf", -INFINITY}, {"1e999", INFINITY}};
    for (const Case& c : readable) EXPECT_EQ(read_order_key(c.key), c.value) << c.key;
    EXPECT_TRUE(std::isnan(*read_order_key("NaN")));
    // The sign has to survive on NaN and on zero, because the order depends on it: "-nan" goes
    // first and "-0" comes before "0".
    EXPECT_TRUE(std::signbit(*read_order_key("-nan")));
    EXPECT_TRUE(std::signbit(*read_order_key("-0")));
}

TEST(LenientList, FirstFailingElementInKeyOrder) {
    const auto read_u32 = [](Value&& v) -> std::expected<int, std::string> {
        if (!v.is_integer()) return std::unexpected("bad " + write_compact(v));
        return static_cast<int>(*v.as_int64());
    };
    // By text "10" would come before "9". The error names "nine", so elements are read in numeric
    // key order and reading stops at the first failure.
    auto v = parse(R"({"10":"ten","9":"nine"})");
    EXPECT_EQ(lenient_list<int>(std::move(*v), read_u32).error(), R"(bad "nine")");
    auto ok = parse(R"({"2":20,"1":10})");
    EXPECT_EQ(*lenient_list<int>(std::move(*ok), read_u32), (std::vector<int>{10, 20}));
}

}  // namespace
}  // namespace brimvale::json
