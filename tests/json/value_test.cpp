/*
 * Checks the JSON value type and the parts it is built from: numbers that keep their kind, sorted
 * objects, keys, and texts whose storage is shared between copies. Most tests set the type against
 * a plain standard container or string that serves as the reference. The later ones are about
 * ownership: they move, change or destroy one holder of some data and then look at the others.
 */
#include "json/value.h"

#include "json/text_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brimvale::json {
namespace {

TEST(Value, IntegersAndFloatsStayApart) {
    EXPECT_NE(Value{60}, Value{60.0});
    // An unsigned 60 fits a signed 64-bit integer and is stored as Int, so both spellings compare
    // equal. The largest uint64 does not fit and becomes UInt.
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
    // A double cannot hold 2^64 - 1 exactly. The literal and the conversion both round to 2^64, so
    // the comparison is exact all the same.
    EXPECT_EQ(big.as_number(), 18446744073709551615.0);
    const Value negative{-1};
    EXPECT_EQ(negative.as_int64(), -1);
    EXPECT_FALSE(negative.as_uint64());
    EXPECT_EQ(Value{2.5}.as_number(), 2.5);
    // Text is not parsed as a number, even when it looks like one.
    EXPECT_FALSE(Value{"2"}.as_number());
}

TEST(Value, ObjectAndArrayBuilding) {
    Value v;
    // Indexing a default Value turns it into an object, and v["a"]["x"] does the same one level
    // down. Assigning x twice replaces it, so the size stays 2.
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

    // push_back likewise turns a default Value into an array.
    Value list;
    list.push_back(1);
    list.push_back("two");
    EXPECT_EQ(list, Value(Array{1, "two"}));
}

// Inline keys (up to 15 bytes) compare by words, long ones by their bytes: both must order as
// the bytes do, unsigned, a prefix first, NUL a byte like any other.
TEST(Key, OrdersAndComparesAsItsBytes) {
    // The pairs sit on the edges: 15 against 16 bytes, a difference only in the eighth byte, and
    // \x7F against \x80, which signed characters would order the wrong way round. Texts with a NUL
    // are given a length, as the constructor would otherwise stop at it.
    const std::vector<std::string> texts{"",
                                         "a",
                                         std::string("a\0", 2),
                                         std::string("a\0b", 3),
                                         "ab",
                                         "abcdefghijklmno",
                                         "abcdefghijklmnop",
                                         "abcdefghijklmnoq",
                                         "abcdefgh",
                                         "abcdefgi",
                                         "\x7F",
                                         "\x80",
                                         "\xC3\x86lw\xC3\xABn-Zul'jin \xC3\x9C",
                                         "zz"};
    // std::string compares its bytes as unsigned, which makes it the reference. Going through all
    // pairs covers both directions and each text against itself.
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const Key ka(a);
            const Key kb(b);
            EXPECT_EQ(ka == kb, a == b) << a << " / " << b;
            EXPECT_EQ(ka < kb, a < b) << a << " / " << b;
            EXPECT_EQ(ka < std::string_view(b), a < b) << a << " / " << b;
        }
        EXPECT_EQ(Key(a).view(), a);
        Key moved(a);
        const Key taken(std::move(moved));
        EXPECT_EQ(taken.view(), a);
        EXPECT_EQ(Key(taken), taken);
    }
}

// An object that make_object or a copy builds lies in its value's box with its members;
// growing, erasing and moving it out must keep every member.
TEST(Object, InItsValuesBoxGrowsErasesAndMovesOut) {
    std::vector<Object::value_type> members;
    members.emplace_back("b", 1);
    members.emplace_back("a long key of many bytes", "x");
    members.emplace_back("a", 2);
    members.emplace_back("b", 3);
    const Value made = Value::make_object(members);
    // The second b replaces the first, so four members give three.
    const Object expected{{"a", 2}, {"a long key of many bytes", "x"}, {"b", 3}};
    EXPECT_EQ(made.as_object(), expected);

    Value copy = made;
    Object& object = copy.as_object();
    // Starting from 3 members, 20 new keys and one erasure leave 22. The keys sort as bytes, so
    // "10" comes before "2".
    for (int i = 0; i < 20; ++i) object[std::to_string(i)] = i;
    EXPECT_EQ(object.erase("a"), 1u);
    EXPECT_EQ(object.size(), 22u);
    EXPECT_TRUE(std::ranges::is_sorted(object, {}, &Object::value_type::first));
    EXPECT_EQ(object.at("19"), Value(19));
    // The copy has grown and lost a member by now, and the value it was copied from must not have
    // noticed.
    EXPECT_EQ(made.as_object(), expected);

    Value other = made;
    Object out = std::move(other.as_object());
    // After the move the source must still be an object, only an empty one.
    EXPECT_TRUE(other.as_object().empty());
    out.insert_or_assign("c", 4);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.find("a long key of many bytes")->second, Value("x"));
    EXPECT_EQ(Value(std::move(out)).find("c")->as_int64(), 4);
}

// Members given in any order come out sorted by their bytes, the last of equal keys kept, for
// small objects and large ones alike; many keys share their first eight bytes.
TEST(Object, MadeFromMembersInAnyOrderKeepsTheLastOfEqualKeys) {
    // 37 shares no factor with the moduli 4, 21 and 151, so the picks scatter over all of them and
    // then repeat. For 7 members they run 0, 1, 2, 3, 0, 1, 2, which leaves four keys with the
    // values 4, 5, 6 and 3.
    for (const int count : {7, 40, 300}) {
        std::vector<Object::value_type> members;
        std::map<std::string, int> expected;
        for (int i = 0; i < count; ++i) {
            const int pick = (i * 37) % (count / 2 + 1);
            const std::string key = pick % 3 == 0   ? std::to_string(pick)
                                    : pick % 3 == 1 ? "sameprefix" + std::to_string(pick)
                                                    : "sameprefix and long " + std::to_string(pick);
            members.emplace_back(key, i);
            expected[key] = i;
        }
        std::vector<Object::value_type> copy = members;
        const Value made = Value::make_object(members);
        const Object from = Object::from_members(std::move(copy));
        // Has to stop the test on a mismatch, because the loop below advances the iterator in step
        // with expected and would run past the end of a smaller object.
        ASSERT_EQ(made.as_object().size(), expected.size()) << count;
        auto it = made.as_object().begin();
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(it->first.view(), key) << count;
            EXPECT_EQ(it->second, Value(value)) << key;
            ++it;
        }
        EXPECT_EQ(from, made.as_object()) << count;
    }
}

// Copies share a text's box: each must keep the text whichever of them goes first.
TEST(Value, CopiesOfATextOutliveEachOther) {
    auto original = std::make_unique<Value>(std::string(40, 'x'));
    Value copy = *original;
    Value assigned;
    assigned = copy;
    // Drops the first holder while two copies remain. Overwriting copy afterwards leaves assigned
    // to keep the text by itself.
    original.reset();
    EXPECT_EQ(copy.as_string(), std::string(40, 'x'));
    copy = Value(1);
    EXPECT_EQ(assigned.as_string(), std::string(40, 'x'));
    EXPECT_EQ(Value(Array{assigned, assigned}), Value(Array{std::string(40, 'x'), std::string(40, 'x')}));
}

// Repeated short texts come out sharing one box; every text comes out as itself, however
// the texts fall into the cache's slots.
TEST(TextCache, SharesRepeatedShortTexts) {
    // Declared outside the block so that the values outlive the cache and are read again after it
    // is gone.
    std::vector<Value> values;
    {
        TextCache cache;
        const Value first = cache.text("Stranglethorn Vale");
        // Equal data pointers prove that the storage is shared, which comparing the texts could
        // not show.
        EXPECT_EQ(cache.text("Stranglethorn Vale").as_string().data(), first.as_string().data());
        for (int i = 0; i < 20000; ++i) {
            // The numbers wrap at 7000, so "text 1" comes at i = 1 and again at i = 7001. In
            // between, every third text is a run of 33 to 37 letters.
            const std::string text = i % 3 == 0 ? std::string(33 + i % 5, 'a') : "text " + std::to_string(i % 7000);
            values.push_back(cache.text(text));
            ASSERT_EQ(values.back().as_string(), text);
        }
        values.push_back(cache.text(""));
    }
    // Rebuilds each text from its index, which works only because values holds them in the order
    // they were made. The empty text was added last, so the loop stops one short of it.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const std::string text = i % 3 == 0 ? std::string(33 + i % 5, 'a') : "text " + std::to_string(i % 7000);
        EXPECT_EQ(values[i].as_string(), text);
    }
    EXPECT_EQ(values.back().as_string(), "");
}

}  // namespace
}  // namespace brimvale::json
