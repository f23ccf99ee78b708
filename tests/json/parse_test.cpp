/*
 * Pins down the JSON parser: the kind and exact value of numbers, string decoding, key order,
 * error messages with their positions, the depth limit and the lifetime of values taken from a
 * document. Much of the input is chosen to reach the parser's faster paths as well as its general
 * ones, which must give the same results. Written text is parsed again to check that the writer
 * and the parser agree.
 */
#include "json/parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/thread.h"
#include "json/write.h"

namespace brimvale::json {
namespace {

TEST(Parse, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        Value expected;
    };
    // Whole numbers stay integers as long as they fit a signed or unsigned 64-bit value; one step
    // beyond either end they become floats. A point or an exponent makes a float even of 60.0. Too
    // small a number, such as 1e-400, becomes zero without an error, whereas 1e999 is refused in
    // the Errors test.
    const Case cases[] = {
        {"0", Value{0}},
        {"-0", Value{0}},
        {"-0.0", Value{-0.0}},
        {"60", Value{60}},
        {"60.0", Value{60.0}},
        {"1e3", Value{1000.0}},
        {"1E+3", Value{1000.0}},
        {"2.5e-3", Value{0.0025}},
        {"9223372036854775807", Value{std::numeric_limits<std::int64_t>::max()}},
        {"-9223372036854775808", Value{std::numeric_limits<std::int64_t>::min()}},
        {"18446744073709551615", Value{std::numeric_limits<std::uint64_t>::max()}},
        {"18446744073709551616", Value{18446744073709551616.0}},
        {"-9223372036854775809", Value{-9223372036854775809.0}},
        {"1e-400", Value{0.0}},
        {"5e-324", Value{5e-324}},
        {"1.7976931348623157e308", Value{1.7976931348623157e308}},
        {"12345678.87654321", Value{12345678.87654321}},
        {"-0.0001234567890123", Value{-0.0001234567890123}},
        {"1234567890123456789012", Value{1234567890123456789012.0}},
    };
    // Numbers with few bytes after them take the general scan, others a shorter one first.
    const std::string room(48, ' ');
    for (const Case& c : cases) {
        // Each number is parsed alone and with 48 spaces behind it, so that both scans have to
        // give the same value and kind.
        for (const std::string& text : {std::string(c.text), c.text + room}) {
            auto v = parse(text);
            ASSERT_TRUE(v) << text << ": " << v.error().to_string();
            EXPECT_EQ(*v, c.expected) << text;
            // Checked apart from the value, since 60 and 60.0 have to stay different kinds.
            EXPECT_EQ(v->kind(), c.expected.kind()) << text;
        }
    }
    // -0.0 compares equal to 0.0, so only the sign bit shows that the sign outlived the underflow.
    EXPECT_TRUE(std::signbit(parse("-1e-400")->as_float()));
    // Digit runs of every length, each followed by more text.
    EXPECT_EQ(*parse("[1,12,123456,1234567,12345678,123456789,1234567.25,9.87654321e3]"),
              (Value{Array{1, 12, 123456, 1234567, 12345678, 123456789, 1234567.25, 9876.54321}}));
    EXPECT_EQ(*parse("[123456789012345,1234567890123456,12345678.12345678901,0.000000000000000001" +
                     room + "]"),
              (Value{Array{123456789012345, 1234567890123456, 12345678.12345678901, 1e-18}}));
}

TEST(Parse, StringsDecodeEscapesAndSurrogates) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
        {R"("\u0078\u00e9\u20AC")", "x\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {"\"\xc3\xa9\xf4\x8f\xbf\xbf\"", "\xc3\xa9\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
        EXPECT_EQ(v->as_string(), c.expected) << c.text;
    }
}

// A plain run is scanned a word at a time: every kind of byte that ends it, at every offset.
TEST(Parse, StringsEndTheirPlainRunsAtAnyOffset) {
    struct Case {
        std::string inside;  // after the offset's ASCII run
        std::string expected;
        const char* message;  // or an error at the inside's first byte
    };
    const Case cases[] = {
        {"\\n", "\n", nullptr},
        {"\\\"", "\"", nullptr},
        {"\xc3\xa9", "\xc3\xa9", nullptr},
        {"\xe9\xbe\x99\\t\xf0\x9f\x98\x80", "\xe9\xbe\x99\t\xf0\x9f\x98\x80", nullptr},
        {"\x7f", "\x7f", nullptr},
        {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\xff", "", "invalid unicode code point"},
        {"\xe9\xbe", "", "invalid unicode code point"},
    };
    // Offsets 0 to 17 put the ending byte at each place in two groups of eight bytes and a little
    // beyond.
    for (std::size_t offset = 0; offset < 18; ++offset) {
        for (const Case& c : cases) {
            const std::string run(offset, 'a');
            const std::string text = "[\"" + run + c.inside + "bcdefghijklmnopq\"]";
            auto v = parse(text);
            if (c.message != nullptr) {
                ASSERT_FALSE(v) << text;
                // The bracket and the quote take columns 1 and 2, so the first byte after the run
                // stands in column offset + 3. A broken multi-byte character is reported at its
                // first byte.
                EXPECT_EQ(v.error(), (ParseError{c.message, 1, offset + 3})) << text;
                continue;
            }
            ASSERT_TRUE(v) << text << ": " << v.error().to_string();
            EXPECT_EQ(v->as_array()[0].as_string(), run + c.expected + "bcdefghijklmnopq") << text;
            // Used as a key, the same text is followed at once by its closing quote, so the run
            // ends without the extra letters.
            const std::string as_key = "{\"" + run + c.inside + "\":1}";
            ASSERT_TRUE(parse(as_key)) << as_key;
            EXPECT_EQ(parse(as_key)->as_object().begin()->first.view(), run + c.expected) << as_key;
        }
    }
}

TEST(Parse, LaterDuplicateKeyWinsAndKeysSort) {
    // The inner x changes from a number to an array, so the later value replaces the earlier one
    // whatever its type, and nothing is merged.
    auto v = parse(R"({"b":1,"a":2,"b":3,"c":{"x":1,"x":[2]}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(write_compact(*v), R"({"a":2,"b":3,"c":{"x":[2]}})");
}

// Objects of one document that give the same keys in the same order are placed in the order
// remembered from the first; others that look alike must still come out sorted.
TEST(Parse, ObjectsOfRepeatedShapesSort) {
    // The fourth object starts with b and a like the first but then repeats b, so the remembered
    // order must not be applied to it. The next one has the first shape again. The longer objects
    // swap q and c, or repeat a, for the same reason.
    const std::string text =
        R"([{"b":1,"a":2,"c":3},{"b":4,"a":5,"c":6},{"a":7,"b":8,"c":9},{"b":1,"a":2,"b":3},{"b":0,"a":0,"c":0},)"
        R"({"a":0,"q":1,"c":2,"z":3},{"a":0,"c":1,"q":2,"z":3},{"a":0,"q":1,"c":2,"z":3},{"a":0,"a":1,"c":2,"z":3},)"
        R"({"a":0,"q":1,"c":2,"z":3}])";
    auto v = parse(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(write_compact(*v),
              R"([{"a":2,"b":1,"c":3},{"a":5,"b":4,"c":6},{"a":7,"b":8,"c":9},{"a":2,"b":3},{"a":0,"b":0,"c":0},)"
              R"({"a":0,"c":2,"q":1,"z":3},{"a":0,"c":1,"q":2,"z":3},{"a":0,"c":2,"q":1,"z":3},{"a":1,"c":2,"z":3},)"
              R"({"a":0,"c":2,"q":1,"z":3}])");
}

TEST(Parse, Errors) {
    struct Case {
        std::string text;
        const char* message;
        std::size_t line;
        std::size_t column;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value", 1, 1},
        {" \t\r\n", "EOF while parsing a value", 2, 1},
        {"\xef\xbb\xbf{}", "expected value", 1, 1},
        {"{} x", "trailing characters", 1, 4},
        {"{}\n{}", "trailing characters", 2, 1},
        {"[1,2] ]", "trailing characters", 1, 7},
        {"\f1", "expected value", 1, 1},
        {"[1,]", "trailing comma", 1, 4},
        {"{\"a\":1,}", "trailing comma", 1, 8},
        {"[1 2]", "expected `,` or `]`", 1, 4},
        {"{\"a\" 1}", "expected `:`", 1, 6},
        {"{\"a\":1 \"b\"}", "expected `,` or `}`", 1, 8},
        {"{a:1}", "key must be a string", 1, 2},
        {"[1", "EOF while parsing a list", 1, 3},
        {"[", "EOF while parsing a list", 1, 2},
        {"[[ ", "EOF while parsing a list", 1, 4},
        {"[1, ", "EOF while parsing a value", 1, 5},
        {"{\"a\":1", "EOF while parsing an object", 1, 7},
        {"\"abc", "EOF while parsing a string", 1, 5},
        {"tru", "EOF while parsing a value", 1, 4},
        {"nul1", "expected ident", 1, 4},
        {"01", "invalid number", 1, 2},
        {"1.", "invalid number", 1, 3},
        {"-", "EOF while parsing a value", 1, 2},
        {"+1", "expected value", 1, 1},
        {"1e999", "number out of range", 1, 1},
        {"NaN", "expected value", 1, 1},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        {"\"\\x\"", "invalid escape", 1, 3},
        {"\"\\u12G4\"", "invalid escape", 1, 6},
        {"\"\\ud800\"", "lone leading surrogate in hex escape", 1, 8},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 14},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape", 1, 8},
        {"\"\xc3\"", "invalid unicode code point", 1, 2},
        {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 2},
        {"\"\xc0\xaf\"", "invalid unicode code point", 1, 2},
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point", 1, 2},
        {"\"\xff\"", "invalid unicode code point", 1, 2},
    };
    for (const Case& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error(), (ParseError{c.message, c.line, c.column})) << c.text << " -> " << v.error().to_string();
    }
    EXPECT_EQ(parse("[1,\n  x]").error().to_string(), "expected value at line 2 column 3");
}

// A document's boxes share blocks: values taken out of it, and copies of its texts, must
// outlive it, in this thread or others, whichever goes last; large texts and objects, and a
// document that fails half-read, must give their memory back too (the leak checker sees it).
TEST(Parse, ValuesTakenFromADocumentOutliveIt) {
    // Builds 3000 small objects, one long string and one object with 201 keys, which makes the
    // 3002 items asserted below.
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        text += R"({"id":)" + std::to_string(i) + R"(,"name":"player )" + std::to_string(i) + R"(","tags":["a","b"]},)";
    }
    text += "\"" + std::string(5000, 'x') + "\",{";
    for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"last\":[]}]";

    std::vector<Value> kept;
    std::vector<base::Thread> threads;
    {
        auto v = parse(text);
        ASSERT_TRUE(v) << v.error().to_string();
        Array& items = v->as_array();
        ASSERT_EQ(items.size(), 3002u);
        for (int t = 0; t < 4; ++t) {
            std::vector<Value> share;
            // Thread t gets copies of the names at t, t + 4, t + 8 and so on, 750 each. That is
            // why its entry i must read "player t + 4 * i".
            for (int i = t; i < 3000; i += 4) share.push_back(*items[static_cast<std::size_t>(i)].find("name"));
            // The copies are moved into the thread, which also frees them. The joins come only
            // after the block that holds the document, so a thread may still be reading when the
            // document goes.
            threads.emplace_back([share = std::move(share), t]() mutable {
                for (std::size_t i = 0; i < share.size(); ++i) {
                    EXPECT_EQ(share[i].as_string(), "player " + std::to_string(t + 4 * static_cast<int>(i)));
                }
                share.clear();
            });
        }
        // Some values are moved out and some copied, from small and large items alike, so that
        // both ways of taking a value are tested once the document is gone.
        kept.push_back(std::move(items[7]));
        kept.push_back(std::move(*items[2999].find("tags")));
        kept.push_back(*items[1500].find("name"));
        kept.push_back(std::move(items[3000]));
        kept.push_back(std::move(items[3001]));
    }
    for (base::Thread& thread : threads) thread.join();
    EXPECT_EQ(write_compact(kept[0]), R"({"id":7,"name":"player 7","tags":["a","b"]})");
    EXPECT_EQ(write_compact(kept[1]), R"(["a","b"])");
    EXPECT_EQ(kept[2].as_string(), "player 1500");
    EXPECT_EQ(kept[3].as_string(), std::string(5000, 'x'));
    EXPECT_EQ(kept[4].as_object().size(), 201u);
    EXPECT_EQ(kept[4].find("k199")->as_int64(), 199);
    // The kept values must still be able to grow, although the document they came from no longer
    // exists.
    kept[0].as_object()["more"] = Value("added after the document went");
    kept[1].push_back(Value("c"));
    EXPECT_EQ(write_compact(kept[1]), R"(["a","b","c"])");

    // Cutting off the last member and both closing brackets leaves the text ending in the comma
    // after k199. The parser then fails with 3000 finished objects and one open object in hand.
    text.resize(text.size() - std::string_view(R"("last":[]}])").size());
    EXPECT_EQ(parse(text).error().message, "EOF while parsing an object");
}

TEST(Parse, DepthLimit) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The deepest text allowed by default has 127 levels. The error points at the bracket that
    // opens one too many, here column 128.
    EXPECT_TRUE(parse(nested(127)));
    EXPECT_EQ(parse(nested(128)).error(), (ParseError{"recursion limit exceeded", 1, 128}));
    EXPECT_TRUE(parse(nested(3), {.max_depth = 3}));
    // Objects and arrays count alike: the outer object is level 1, the array level 2, and the
    // inner object in column 7 would be level 3.
    EXPECT_EQ(parse("{\"a\":[{}]}", {.max_depth = 2}).error(), (ParseError{"recursion limit exceeded", 1, 7}));
}

TEST(Parse, RoundTripsWrittenText) {
    const std::string text =
        R"({"a":[1,-2,3.5,1e+300,0.00001,-0.0,true,false,null],"b":{"c":"\u0001\"\\\ud83d\ude00"},"d":18446744073709551615})";
    auto v = parse(text);
    ASSERT_TRUE(v);
    // The control character stays escaped, while the surrogate pair comes back as plain UTF-8
    // bytes. All else has to match the input to the letter.
    EXPECT_EQ(write_compact(*v), R"({"a":[1,-2,3.5,1e+300,0.00001,-0.0,true,false,null],"b":{"c":"\u0001\"\\)"
                                 "\xf0\x9f\x98\x80"
                                 R"("},"d":18446744073709551615})");
    // The indented form is compared by value, as its spaces and line breaks differ.
    auto again = parse(write_pretty(*v));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *v);
}

}  // namespace
}  // namespace brimvale::json

namespace brimvale::json {
namespace {

// The fast path for short decimals must agree with from_chars, and written floats read back.
TEST(Parse, FloatsAgreeWithFromChars) {
    // A fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::uint64_t seed = 7;
    const auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator are weak, so 11 of them are dropped. What is left is a
        // number below 2^53.
        return seed >> 11;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string digits = std::to_string(next() % 100000000000000000ULL);
        const int point = static_cast<int>(next() % digits.size());
        const int exponent = static_cast<int>(next() % 60) - 30;
        // The text always has a digit on both sides of the point, as JSON demands: the digits 123
        // with point 0 and exponent 5 give "1.230e5". The added 0 fills the fraction when the
        // point falls after the last digit.
        std::string text = digits.substr(0, static_cast<std::size_t>(point) + 1) + "." +
                           digits.substr(static_cast<std::size_t>(point) + 1) + "0e" + std::to_string(exponent);
        double expected = 0;
        // from_chars gives the correctly rounded value, and the parser has to match it exactly,
        // not merely come close.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
        ASSERT_EQ(v->as_float(), expected) << text;
        // The same digits without an exponent, and short decimals, each followed by more text.
        const std::string plain = text.substr(0, text.find('e'));
        const std::string fraction = std::to_string(next() % 10000000);
        // Taking the tail of the fraction from a random place lets it start with zeros, as in
        // "12.050", and leaves at least one digit.
        const std::string short_decimal = std::to_string(next() % 10000000) + "." + fraction.substr(next() % fraction.size());
        for (const std::string& decimal : {plain, short_decimal}) {
            std::from_chars(decimal.data(), decimal.data() + decimal.size(), expected);
            auto read = parse("[" + decimal + ",-" + decimal + "]" + std::string(48, ' '));
            ASSERT_TRUE(read) << decimal;
            ASSERT_EQ(read->as_array()[0].as_float(), expected) << decimal;
            ASSERT_EQ(read->as_array()[1].as_float(), -expected) << decimal;
        }
        // Exactly halfway between two doubles above 2^53: ties go to the even one.
        const auto low = static_cast<double>((next() | std::uint64_t{1} << 53) << (next() % 9));
        // For low = 2^53 the next double is 2 higher, so the text is 9007199254740993.0, which no
        // double can hold. Adding half the gap as integers keeps the text exact, and ".0" makes
        // the parser read a float.
        const std::string halfway = std::to_string(static_cast<std::uint64_t>(low) +
                                                   static_cast<std::uint64_t>(std::nextafter(low, 1e300) - low) / 2) + ".0";
        std::from_chars(halfway.data(), halfway.data() + halfway.size(), expected);
        ASSERT_EQ(parse(halfway)->as_float(), expected) << halfway;
        ASSERT_EQ(parse(halfway + std::string(48, ' '))->as_float(), expected) << halfway;

        // Two draws fill all 64 bits: 53 at the top and 11 at the bottom. The random shift then
        // gives numbers of every size, not just very long ones.
        const std::uint64_t n = (next() << 11 | next() >> 42) >> (next() % 64);
        const std::string digits_of_n = std::to_string(n);
        for (const std::string& room : {std::string(), std::string(48, ' ')}) {
            ASSERT_EQ(parse(digits_of_n + room)->as_uint64(), n) << digits_of_n;
            // Larger values have no negative counterpart that can be checked as a signed 64-bit
            // integer.
            if (n <= static_cast<std::uint64_t>(INT64_MAX)) {
                ASSERT_EQ(parse("-" + digits_of_n + room)->as_int64(), -static_cast<std::int64_t>(n)) << digits_of_n;
            }
        }

        // Any bit pattern may come up, including very small and very large values. Infinity and
        // NaN are skipped because JSON cannot express them.
        const double x = std::bit_cast<double>(next() << 11 | next() >> 42);
        if (!std::isfinite(x)) continue;
        for (FloatStyle style : {FloatStyle::SignedExponent, FloatStyle::BareExponent}) {
            const std::string written = format_float(x, style);
            double back = 0;
            std::from_chars(written.data(), written.data() + written.size(), back);
            // Comparing bits is stricter than comparing values, as it also tells -0.0 from 0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << written;
        }
    }
}

}  // namespace
}  // namespace brimvale::json
