/*
 * Pins down, mostly with tables, how decimal text becomes integers and doubles and how doubles are
 * rounded and narrowed to integers. The parsers return an optional that is empty unless the whole
 * text is a number. Integers out of range are empty as well, while doubles out of range become
 * zero or infinity. Rounding and narrowing have no failure value: a half goes away from zero, a
 * value out of range becomes the nearest end, and NaN becomes 0.
 */
#include "base/number.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace brimvale::base {
namespace {

TEST(Number, IntegersReadWholeDecimalTextsInRange) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // The table takes both ends of the range and the first value past each. The negative side
    // reaches one further, so INT64_MIN cannot be read as a positive int64 and then negated.
    const Case cases[] = {
        {"0", 0},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // Arabic-Indic digit one
    };
    for (const auto& c : cases) EXPECT_EQ(parse_int64(c.text), c.value) << c.text;

    EXPECT_EQ(parse_uint64("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_uint64("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_uint64("-1"), std::nullopt);
    // A minus sign is not refused as such for unsigned types; the value decides. -0 is 0 and fits,
    // -1 does not.
    EXPECT_EQ(parse_uint64("-0"), 0u);
    // 2147483648 is 2^31, one past INT32_MAX, while the same digits with a minus sign are just
    // INT32_MIN.
    EXPECT_EQ(parse_int32("2147483648"), std::nullopt);
    EXPECT_EQ(parse_int32("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_uint32("4294967295"), UINT32_MAX);
    EXPECT_EQ(parse_uint32("4294967296"), std::nullopt);
}

TEST(Number, FloatsReadNearestAndRangeEndsGiveZeroOrInfinity) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The words for infinity and NaN are refused although the standard library's own parsers take
    // them, so infinity can only come from digits too large for a double.
    const Case cases[] = {
        {"1.5", 1.5},
        {"+1.5", 1.5},
        {"-0.25", -0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"2.5e+1", 25.0},
        {"0.1", 0.1},
        // Halfway between 1 and the next double: ties to even gives 1.
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"5e-324", 5e-324},
        {"1e-400", 0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"nan(123)", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1.5x", std::nullopt},
        {" 1", std::nullopt},
    };
    // The comparison is exact, so a result one step away from the nearest double fails.
    for (const auto& c : cases) EXPECT_EQ(parse_double(c.text), c.value) << c.text;
    // -0.0 == 0.0 holds, so only signbit shows that the sign survives underflow.
    EXPECT_TRUE(std::signbit(*parse_double("-1e-400")));
}

TEST(Number, RoundingAndSaturation) {
    struct Case {
        double x;
        double rounded;
        double tenth;
    };
    // 1.25 is 12.5 tenths, a half, and goes up to 13 tenths, 1.3; 1.24 is 12.4 tenths and goes to
    // 1.2. -0.0 in the table is compared by ==, which does not check the sign.
    const Case cases[] = {
        {2.5, 3.0, 2.5}, {-2.5, -3.0, -2.5}, {0.05, 0.0, 0.1}, {-0.05, -0.0, -0.1},
        {1.24, 1.0, 1.2}, {1.25, 1.0, 1.3}, {0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_half_away(c.x), c.rounded) << c.x;
        EXPECT_EQ(round_to_tenth(c.x), c.tenth) << c.x;
    }
    EXPECT_EQ(saturate_to_int64(1e300), INT64_MAX);
    EXPECT_EQ(saturate_to_int64(-1e300), INT64_MIN);
    // This is 2^63, one more than INT64_MAX. INT64_MAX itself has no exact double and converts to
    // this value, so a test for "greater than" that bound would let it through to an undefined
    // cast.
    EXPECT_EQ(saturate_to_int64(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(saturate_to_int64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(saturate_to_int64(std::nan("")), 0);
    EXPECT_EQ(saturate_to_int64(std::numeric_limits<double>::infinity()), INT64_MAX);
    // Narrowing drops the fraction towards zero, so -7.9 gives -7; round_to_int64 below rounds
    // first and gives -8 for -7.5.
    EXPECT_EQ(saturate_to_int64(-7.9), -7);
    EXPECT_EQ(saturate_to_u32(7.9), 7u);
    EXPECT_EQ(saturate_to_u32(4294967295.5), UINT32_MAX);
    EXPECT_EQ(saturate_to_u32(1e300), UINT32_MAX);
    EXPECT_EQ(saturate_to_u32(-0.5), 0u);
    EXPECT_EQ(saturate_to_u32(std::nan("")), 0u);
    EXPECT_EQ(round_to_int64(-7.5), -8);
    EXPECT_EQ(round_to_int64(1e19), INT64_MAX);
}

}  // namespace
}  // namespace brimvale::base
