/*
 * Checks how plain structs are written to JSON and read back through static field tables. Each
 * struct returns its table from json_record(), and the tests pass the structs through
 * record_to_json, record_from_text and record_from_value. The two readers are held against each
 * other: the second gets the Value that parse builds from the same text, and must give the same
 * record or the same reason, apart from the differences the error table spells out. Later tests
 * compare both readers on generated lists and pin down which error is reported when a text holds
 * several.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::json {
namespace {

// An empty bonus is left out of the output, so {8, {}} becomes {"id":8}. It still reads back
// equal, because a missing bonus takes its default.
struct Item {
    std::uint32_t id = 0;
    std::vector<std::int64_t> bonus;
    friend bool operator==(const Item&, const Item&) = default;
    static const RecordTable<Item>& json_record();
};

const RecordTable<Item>& Item::json_record() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every caller.
    static const RecordTable<Item> table("Item", {
        field<&Item::id>("id", Missing::Required),
        field<&Item::bonus>("bonus", Missing::Default, Written::Omitted),
    });
    return table;
}

// Serves both the object and the array form. level has no default, so ["n"] is refused with length
// 1, while ["n",2,null] reads with an empty spec.
struct Inner {
    std::string name;
    std::uint32_t level = 0;
    std::optional<std::string> spec;
    friend bool operator==(const Inner&, const Inner&) = default;
    static const RecordTable<Inner>& json_record();
};

const RecordTable<Inner>& Inner::json_record() {
    static const RecordTable<Inner> table("Inner", {
        field<&Inner::name>("name", Missing::Required),
        field<&Inner::level>("level", Missing::Required),
        field<&Inner::spec>("spec", Missing::Absent, Written::Omitted),
    });
    return table;
}

// The integer members differ in width on purpose: range errors must name u32, i64, u8 and i32 for
// schemaVersion, money, small and delta.
struct Outer {
    std::uint32_t schemaVersion = 0;
    std::int64_t capturedAt = 0;
    std::string flavor;
    std::optional<std::string> region;
    Inner character;
    std::int64_t money = 0;
    std::vector<std::uint32_t> completedQuests;
    std::optional<double> ratio;
    std::optional<Value> extra;
    std::vector<Item> items;
    bool flag = false;
    std::uint8_t small = 0;
    std::int32_t delta = 0;
    friend bool operator==(const Outer&, const Outer&) = default;
    static const RecordTable<Outer>& json_record();
};

const RecordTable<Outer>& Outer::json_record() {
    // The order of entries is part of the format. It sets the order in which members are written
    // and the position each has in the array form, so moving one breaks k_full_text and makes
    // [1,5,"r",null,{...}] fill other fields.
    static const RecordTable<Outer> table("Outer", {
        field<&Outer::schemaVersion>("schemaVersion", Missing::Default),
        field<&Outer::capturedAt>("capturedAt", Missing::Required),
        field<&Outer::flavor>("flavor", Missing::Required),
        field<&Outer::region>("region", Missing::Absent, Written::Omitted),
        field<&Outer::character>("character", Missing::Required),
        field<&Outer::money>("money", Missing::Default),
        field<&Outer::completedQuests>("completedQuests", Missing::Default),
        field<&Outer::ratio>("ratio", Missing::DefaultAbsent, Written::Null),
        field<&Outer::extra>("extra", Missing::DefaultAbsent, Written::Omitted),
        field<&Outer::items>("items", Missing::Default, Written::Omitted),
        field<&Outer::flag>("flag", Missing::Default),
        field<&Outer::small>("small", Missing::Default),
        field<&Outer::delta>("delta", Missing::Default),
    });
    return table;
}

// Moves every field of Outer off its default, so no top-level member is omitted and a field lost
// on the way shows up in the comparison. money, small and delta sit at a limit of their types, and
// completedQuests is unsorted with a repeated 5 to show that lists keep order and duplicates.
Outer full_record() {
    Outer r;
    r.schemaVersion = 1;
    r.capturedAt = -5;
    r.flavor = "retail \"q\"";
    r.region = "eu";
    r.character = {"N\xc3\xa9", 60, "frost"};
    r.money = 9223372036854775807;
    r.completedQuests = {5, 3, 5};
    r.ratio = 0.4523;
    // Given as b, a but written as a, b, since an Object keeps its members sorted by key. The
    // array holds 60 and 60.0 because the integer and the float must stay distinct in the text.
    r.extra = Value{Object{{"b", 1e16}, {"a", Array{60, 60.0}}}};
    r.items = {{7, {3, 1, 2}}, {8, {}}};
    r.flag = true;
    r.small = 255;
    r.delta = -2147483648;
    return r;
}

// Raw literals spare escaping the quotes, but they would leave \xc3\xa9 as eight plain characters.
// The piece with the name is therefore an ordinary literal, joined to the others by the compiler.
const char* const k_full_text =
    R"({"schemaVersion":1,"capturedAt":-5,"flavor":"retail \"q\"","region":"eu",)"
    "\"character\":{\"name\":\"N\xc3\xa9\",\"level\":60,\"spec\":\"frost\"},"
    R"("money":9223372036854775807,"completedQuests":[5,3,5],"ratio":0.4523,"extra":{"a":[60,60.0],"b":1e+16},)"
    R"("items":[{"id":7,"bonus":[3,1,2]},{"id":8}],"flag":true,"small":255,"delta":-2147483648})";

TEST(Record, WritesFieldsInDeclarationOrder) {
    EXPECT_EQ(record_to_json(full_record()), k_full_text);
    // Shows what an empty field leaves behind: region, extra, items and the character's spec
    // vanish, ratio is written as null, and completedQuests, whose entry names no Written rule,
    // stays as [].
    Outer minimal;
    EXPECT_EQ(record_to_json(minimal), R"({"schemaVersion":0,"capturedAt":0,"flavor":"","character":{"name":"",)"
                                       R"("level":0},"money":0,"completedQuests":[],"ratio":null,"flag":false,)"
                                       R"("small":0,"delta":0})");
    Item item{1, {}};
    EXPECT_EQ(record_to_json(item, FloatStyle::SignedExponent, Layout::Pretty), "{\n  \"id\": 1\n}");
    // With bonus empty the pretty form has a single member and no comma. Filling it must bring the
    // comma back and indent the nested list one step further, by two spaces.
    item.bonus = {4, 5};
    EXPECT_EQ(record_to_json(item, FloatStyle::SignedExponent, Layout::Pretty),
              "{\n  \"id\": 1,\n  \"bonus\": [\n    4,\n    5\n  ]\n}");
}

TEST(Record, ReadsBackWhatItWrites) {
    // The default Outer tests the gaps: its ratio goes out as null and its region not at all, and
    // both must come back as empty optionals for the records to compare equal.
    for (const Outer& r : {full_record(), Outer{}}) {
        const std::string text = record_to_json(r);
        auto from_text = record_from_text<Outer>(text);
        ASSERT_TRUE(from_text) << from_text.error().to_string();
        EXPECT_EQ(*from_text, r);
        // parse's result is dereferenced without a check because the same text has already been
        // read successfully above. The Value is a temporary, so it can be moved straight into the
        // reader.
        auto from_value = record_from_value<Outer>(std::move(*parse(text)));
        ASSERT_TRUE(from_value) << from_value.error();
        EXPECT_EQ(*from_value, r);
    }
}

TEST(Record, ReadingRules) {
    // Holds only the members whose absence is an error, plus an unknown realm that must be skipped
    // inside the nested record too.
    const char* minimal = R"({"capturedAt":0,"flavor":"r","character":{"name":"n","realm":"x","level":1}})";
    auto r = record_from_text<Outer>(minimal);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->character, (Inner{"n", 1, std::nullopt}));
    EXPECT_FALSE(r->ratio);

    // Keys match byte for byte after unescaping; unknown keys, given twice, are skipped.
    r = record_from_text<Outer>(
        R"({"CapturedAt":"x","captured_at":1,"zz":1,"zz":{"a":[1]},"capturedAt":3,"\u0066lavor":"f",)"
        R"("character":["n",2,null],"ratio":250,"completedQuests":{"2":20,"1":10}})");
    ASSERT_TRUE(r) << r.error().to_string();
    // A match that ignored case would have failed on the string given for CapturedAt, so 3 can
    // come only from the exact spelling.
    EXPECT_EQ(r->capturedAt, 3);
    EXPECT_EQ(r->flavor, "f");
    EXPECT_EQ(r->character, (Inner{"n", 2, std::nullopt}));
    // A double takes the integer 250. The reverse does not hold: Errors expects 1.0 to be refused
    // for a u32.
    EXPECT_EQ(r->ratio, 250.0);
    // A list may also arrive as an object. Its values are taken in key order and the keys dropped,
    // so {"2":20,"1":10} gives 10 before 20.
    EXPECT_EQ(r->completedQuests, (std::vector<std::uint32_t>{10, 20}));

    // Array form: short arrays take defaults only up to the first field without one.
    auto a = record_from_value<Outer>(std::move(*parse(R"([1,5,"r",null,{"name":"n","level":1}])")));
    // The five elements reach as far as character, the last field without a default. The remaining
    // eight, money to delta, all have one, which is why this short array is accepted.
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->capturedAt, 5);
}

TEST(Record, Errors) {
    // A Value carries no positions, so from_value holds the bare reason while from_text ends with
    // the line and column.
    struct Case {
        const char* text;
        const char* from_text;   // whole message with position
        const char* from_value;  // nullptr when the same as the text's reason
    };
    // Columns count from 1 and, for a faulty value, point just past it. In {"flag":1} the value
    // ends at byte 9, so column 10 is reported. A missing field is reported past the closing brace
    // of its own object, hence column 3 for {}.
    const Case cases[] = {
        {"{}", "missing field `capturedAt` at line 1 column 3", nullptr},
        {R"({"capturedAt":1,"flavor":"r","character":{"level":1}})", "missing field `name` at line 1 column 53",
         nullptr},
        {R"({"schemaVersion":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 21", nullptr},
        {R"({"schemaVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20", nullptr},
        {R"({"schemaVersion":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28",
         nullptr},
        {R"({"schemaVersion":"60"})", R"(invalid type: string "60", expected u32 at line 1 column 22)", nullptr},
        {R"({"small":256})", "invalid value: integer `256`, expected u8 at line 1 column 13", nullptr},
        {R"({"delta":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 20", nullptr},
        {R"({"money":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 29", nullptr},
        {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 10", nullptr},
        {R"({"flavor":5})", "invalid type: integer `5`, expected a string at line 1 column 12", nullptr},
        {R"({"ratio":"x"})", R"(invalid type: string "x", expected f64 at line 1 column 13)", nullptr},
        {R"({"character":null})", "invalid type: null, expected struct Inner at line 1 column 18", nullptr},
        {R"({"flavor":null})", "invalid type: null, expected a string at line 1 column 15", nullptr},
        {R"("abc")", R"(invalid type: string "abc", expected struct Outer at line 1 column 6)", nullptr},
        {"5", "invalid type: integer `5`, expected struct Outer at line 1 column 2", nullptr},
        {"true", "invalid type: boolean `true`, expected struct Outer at line 1 column 5", nullptr},
        {"null", "invalid type: null, expected struct Outer at line 1 column 5", nullptr},
        // A faulty value comes before a missing field; of two, text order against key order.
        {R"({"money":"x"})", R"(invalid type: string "x", expected i64 at line 1 column 13)", nullptr},
        {R"({"money":"x","flavor":5})", R"(invalid type: string "x", expected i64 at line 1 column 13)",
         "invalid type: integer `5`, expected a string"},
        {R"({"flavor":"a","flavor":"a"})", "duplicate field `flavor` at line 1 column 24",
         "missing field `capturedAt`"},
        // Lists.
        {R"({"completedQuests":5})", "expected a list, got 5 at line 1 column 21", nullptr},
        {R"({"completedQuests":"abc"})", R"(expected a list, got "abc" at line 1 column 25)", nullptr},
        {R"({"completedQuests":true})", "expected a list, got true at line 1 column 24", nullptr},
        {R"({"completedQuests":[1,null,3]})", "invalid type: null, expected u32 at line 1 column 30", nullptr},
        {R"({"completedQuests":[1,2.0]})", "invalid type: floating point `2.0`, expected u32 at line 1 column 27",
         nullptr},
        {R"({"completedQuests":{"1":7,"2":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 34",
         nullptr},
        {R"({"items":[{"id":1,"bonus":[1,"x"]}]})", R"(invalid type: string "x", expected i64 at line 1 column 36)",
         nullptr},
        {R"({"items":[{"id":1,"id":2}]})", "missing field `capturedAt` at line 1 column 28",
         "missing field `capturedAt`"},
        {R"({"items":[5]})", "invalid type: integer `5`, expected struct Item at line 1 column 13", nullptr},
        // Array form.
        {R"({"character":["n"]})", "invalid length 1, expected struct Inner with 3 elements at line 1 column 19",
         nullptr},
        {R"({"character":["n",1,null,4]})", "trailing characters at line 1 column 26",
         "invalid length 4, expected fewer elements in array"},
        {R"([1,5,"r"])", "invalid length 3, expected struct Outer with 13 elements at line 1 column 10", nullptr},
        // Reader errors.
        {R"({"capturedAt":1,"flavor":"","character":["n",1,null]} x)", "trailing characters at line 1 column 55",
         nullptr},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1", nullptr},
    };
    for (const Case& c : cases) {
        auto from_text = record_from_text<Outer>(c.text);
        ASSERT_FALSE(from_text) << c.text;
        EXPECT_EQ(from_text.error().to_string(), c.from_text) << c.text;
        auto value = parse(c.text);
        // Texts that are no valid JSON, such as the one with a trailing x or a leading byte order
        // mark, have no Value to read, so only the text reader is checked.
        if (!value) continue;
        auto from_value = record_from_value<Outer>(std::move(*value));
        ASSERT_FALSE(from_value) << c.text;
        const std::string reason = from_text.error().message;
        // The reasons differ where building a Value loses something. Text order gives way to key
        // order, so flavor fails before money; a repeated key is no longer visible; and a fourth
        // element for Inner is a length error instead of trailing characters.
        EXPECT_EQ(from_value.error(), c.from_value ? c.from_value : reason) << c.text;
    }
}

TEST(Record, StrictListAndDepth) {
    // StrictList replaces the usual reading of a list, which also accepts an object's values. Here
    // {} is refused and the wording speaks of a sequence.
    struct Settings {
        std::vector<std::string> dirs;
        static const RecordTable<Settings>& json_record() {
            static const RecordTable<Settings> table("Settings", {
                field<&Settings::dirs, StrictList<std::string>>("dirs", Missing::Default),
            });
            return table;
        }
    };
    EXPECT_EQ(record_from_text<Settings>(R"({"dirs":["a","b"]})")->dirs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(record_from_text<Settings>(R"({"dirs":null})").error().message,
              "invalid type: null, expected a sequence");
    EXPECT_EQ(record_from_text<Settings>(R"({"dirs":{}})").error().message, "invalid type: map, expected a sequence");

    // The outer object counts as one level, so depth - 1 arrays go inside it. depth must be at
    // least 1, because the unsigned subtraction would wrap at 0.
    const auto nested = [](std::size_t depth) {
        return "{\"extra\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // 127 levels pass the reader, and the record then fails only for its missing field. One level
    // more and the depth limit answers first.
    EXPECT_EQ(record_from_text<Outer>(nested(127)).error().message, "missing field `capturedAt`");
    EXPECT_EQ(record_from_text<Outer>(nested(128)).error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace brimvale::json

namespace brimvale::json {
namespace {

// Mixes required, defaulted and optional fields of several types, so that a random value often
// fits one field and fails another.
struct Element {
    std::uint32_t id = 0;
    std::optional<std::string> name;
    std::vector<std::int64_t> bonus;
    std::optional<Inner> inner;
    bool flag = false;
    double ratio = 0;
    std::optional<Value> extra;
    friend bool operator==(const Element&, const Element&) = default;
    static const RecordTable<Element>& json_record() {
        static const RecordTable<Element> table("Element", {
            field<&Element::id>("id", Missing::Required),
            field<&Element::name>("name", Missing::Absent, Written::Null),
            field<&Element::bonus>("bonus", Missing::Default),
            field<&Element::inner>("inner", Missing::DefaultAbsent, Written::Omitted),
            field<&Element::flag>("flag", Missing::Default),
            field<&Element::ratio>("ratio", Missing::Default),
            field<&Element::extra>("extra", Missing::DefaultAbsent, Written::Omitted),
        });
        return table;
    }
};

// items has a default, so the errors seen through Wrapper come from the list and its elements, not
// from a missing member.
struct Wrapper {
    std::vector<Element> items;
    friend bool operator==(const Wrapper&, const Wrapper&) = default;
    static const RecordTable<Wrapper>& json_record() {
        static const RecordTable<Wrapper> table("Wrapper", {field<&Wrapper::items>("items", Missing::Default)});
        return table;
    }
};

// List elements read from text skip building their Value; the outcome must be the one of
// reading that Value, duplicates, error order and array forms included.
TEST(Record, ListElementsFromTextReadAsTheirValue) {
    const char* values[] = {"0", "1", "-1", "4294967296", "2.5", "1e3", "\"s\"", "null", "true", "[]", "{}",
                            "[1,2]", "[1,\"x\"]", R"({"2":5,"1":-3})", R"({"name":"n","level":1})", R"({"name":"n"})",
                            R"(["n",1,null])", R"(["n"])", R"({"level":"x","name":5})", R"({"level":1,"level":2.0,"name":"a"})"};
    // ID and zz match no field and must be skipped. With up to five members drawn from nine keys,
    // repeated keys come up often as well.
    const char* keys[] = {"id", "name", "bonus", "inner", "flag", "ratio", "extra", "ID", "zz"};
    // A fixed seed makes a failure repeat on the next run of the same build. The multiplication
    // wraps modulo 2^64, and the low bits of such a generator have short periods, so the result is
    // taken from the high ones.
    std::uint64_t seed = 11;
    const auto next = [&](std::uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    };
    const auto pick = [&](const auto& pool) { return std::string(pool[next(std::size(pool))]); };
    // Out of ten draws, about seven give an object, two an array and one a bare value. Arrays have
    // up to eight elements against Element's seven fields, so both too short and too long ones
    // occur.
    const auto element = [&] {
        const auto shape = next(10);
        std::string text;
        if (shape < 7) {
            text = "{";
            for (std::uint64_t i = 0, n = next(6); i < n; ++i) {
                text += (i ? ",\"" : "\"") + pick(keys) + "\":" + pick(values);
            }
            return text + "}";
        }
        if (shape < 9) {
            text = "[";
            for (std::uint64_t i = 0, n = next(9); i < n; ++i) text += (i ? "," : "") + pick(values);
            return text + "]";
        }
        return pick(values);
    };
    int both_read = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string list;
        // One list in twelve is a bare value and one is an object with its keys written as 2, 1,
        // so that key order and text order disagree. The others are arrays of up to four elements.
        const auto form = next(12);
        if (form == 0) {
            list = pick(values);
        } else if (form == 1) {
            list = "{\"2\":" + element() + ",\"1\":" + element() + "}";
        } else {
            list = "[";
            for (std::uint64_t i = 0, n = next(5); i < n; ++i) {
                // Two appends: GCC 12 at -O3 takes (i ? "," : "") + element() for an overlapping copy.
                if (i) list += ',';
                list += element();
            }
            list += "]";
        }
        const std::string text = "{\"items\":" + list + "}";
        auto from_text = record_from_text<Wrapper>(text);
        // The generator joins only well-formed pieces, so parse cannot fail here and its result is
        // used unchecked.
        auto from_value = record_from_value<Wrapper>(std::move(*parse(text)));
        ASSERT_EQ(from_text.has_value(), from_value.has_value()) << text;
        if (from_text) {
            ASSERT_EQ(*from_text, *from_value) << text;
            ++both_read;
        } else {
            ASSERT_EQ(from_text.error().message, from_value.error()) << text;
            // An element's error is placed past the end of the whole list. {"items": takes 9
            // bytes, so the next column is 10 plus the list's length: 13 for [5].
            ASSERT_EQ(from_text.error().column, 10 + list.size()) << text;
        }
    }
    // Guards the generator: if nearly every text failed, the comparison of the records themselves
    // would hardly run.
    EXPECT_GT(both_read, 100);
}

TEST(Record, SyntaxErrorsInListsWinOverElementErrors) {
    // The bad id comes first in the text, yet the missing comma is reported, at the second {}
    // itself. An element's error has to wait until the list is known to be well formed.
    EXPECT_EQ(record_from_text<Wrapper>(R"({"items":[{"id":-1},{"id":1} {}]})").error().to_string(),
              "expected `,` or `]` at line 1 column 30");
    // Without the syntax error the id is reported, and again at column 30, but here that is the
    // place just past the closing bracket.
    EXPECT_EQ(record_from_text<Wrapper>(R"({"items":[{"id":-1},{"id":1}]})").error().to_string(),
              "invalid value: integer `-1`, expected u32 at line 1 column 30");
    // The syntax error may even lie in the value of an unknown key: skipping zz still has to check
    // its text.
    EXPECT_EQ(record_from_text<Wrapper>(R"({"items":[{"id":"x","zz":[1,}]})").error().to_string(),
              "expected value at line 1 column 29");
}

}  // namespace
}  // namespace brimvale::json
