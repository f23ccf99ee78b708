#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace brimvale::json {
namespace {

TEST(Value, IntegersAndFloatsStayApart) {
    EXPECT_NE(Value{60}, Value{60.0});
    EXPECT_EQ(Value{60}, Value{std::uint64_t{60}});
    EXPECT_EQ(Value{std::uint64_t{60}}.kind(), Value::Kind::Int);
    EXPECT_EQ(Value{std::numeric_limits<std::uint64_t>::max()}.kind(), Value::Kind::UInt);
    EXPECT_EQ(Value{60.0}.kind(), Value::Kind::Float);
    EXPECT_FALSE(Value{60.0}.as_int64());
}

TEST(Value, IntegerAccessRanges) {
    const Value big{std::numeric_limits<std::uint64_t>::max()};
    EXPECT_FALSE(big.as_int64());
    EXPECT_EQ(big.as_uint64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(big.as_number(), 18446744073709551615.0);
    const Value negative{-1};
    EXPECT_EQ(negative.as_int64(), -1);
    EXPECT_FALSE(negative.as_uint64());
    EXPECT_EQ(Value{2.5}.as_number(), 2.5);
    EXPECT_FALSE(Value{"2"}.as_number());
}

TEST(Value, ObjectAndArrayBuilding) {
    Value v;
    v["b"] = 2;
    v["a"]["x"] = "y";
    v["a"]["x"] = "z";
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v.as_object().size(), 2u);
    EXPECT_EQ(v.as_object().begin()->first, "a");
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(v.find("a")->find("x")->as_string(), "z");
    EXPECT_EQ(v.find("c"), nullptr);
    EXPECT_EQ(Value{1}.find("a"), nullptr);

    Value list;
    list.push_back(1);
    list.push_back("two");
    EXPECT_EQ(list, Value(Array{1, "two"}));
}

}  // namespace
}  // namespace brimvale::json
