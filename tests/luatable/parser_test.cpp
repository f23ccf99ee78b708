/*
 * Reads the same Lua texts in three ways and requires one answer: in stages (lex, parse to
 * assignments, collect the globals), with the one-pass `parse`, and with `parse` fed small pieces
 * by `streamed_globals`. The parameterised cases state the staged result as rendered assignments
 * or an error text, then compare the other two ways as JSON. Further tests cover long lines, the
 * nesting limit and one `LuaReader` used for many texts in turn. The last three look at the
 * lexer's tokens without the parser, two of them with random texts from fixed seeds.
 */
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "luatable/lexer/scan.h"
#include "json/write.h"
#include "luatable/limits.h"
#include "luatable/parse.h"
#include "luatable/parser.h"
#include "pieces.h"
#include "render.h"

namespace brimvale::luatable {
namespace {

using testing::render;
using testing::streamed_globals;

// Runs the first two stages. The assignments keep source order, repeats and nils, which the JSON
// form loses: `x = 1 x = 2` gives two entries here and a single global later.
std::expected<std::vector<LuaAssignment>, LuaParseError> read(std::string_view text) {
    auto tokens = lex_lua(text);
    if (!tokens) return std::unexpected(tokens.error());
    return parse_assignments(LuaParser(std::move(*tokens), k_max_depth));
}

// The assignments rendered, or the error's text.
std::string outcome(std::string_view text) {
    auto assignments = read(text);
    return assignments ? render(*assignments) : "error: " + assignments.error().fmt();
}

// The globals as JSON, or the error's text: by the three stages in turn, or by `parse`, which
// reads tokens as it goes and builds JSON without Lua values.
std::string staged_globals(std::string_view text) {
    auto assignments = read(text);
    if (!assignments) return "error: " + assignments.error().fmt();
    return json::write_compact(json::Value(collect_globals(std::move(*assignments))));
}

// The "error: " prefix has to stay the same here, in `staged_globals` and in `streamed_globals`,
// because the tests compare their results as whole strings, errors included.
std::string direct_globals(std::string_view text) {
    auto globals = parse(text);
    return globals ? json::write_compact(json::Value(std::move(*globals))) : "error: " + globals.error().fmt();
}

// `expected` is either in the notation of `render` or "error: " and the error's text. Both fields
// are std::string so that a case can hold zero bytes; such a case has to give its length, as the
// one ending in 6 does for x, =, a quote, two zeros and a quote.
struct Case {
    std::string text;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of `Case`.
// Without it a failing case is listed by the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }

// The parameterised tests run under prefixed suite names such as Numbers/ReadsData, so the plain
// TESTs further down can use the name ReadsData without this fixture.
class ReadsData : public ::testing::TestWithParam<Case> {};

// Only the staged reading is held against the written expectation. The one-pass reading is held
// against the staged one, and the streamed against the one-pass, so a wrong expectation fails the
// first check alone.
TEST_P(ReadsData, ToTheseValues) {
    EXPECT_EQ(outcome(GetParam().text), GetParam().expected) << GetParam().text;
    EXPECT_EQ(direct_globals(GetParam().text), staged_globals(GetParam().text)) << GetParam().text;
    // Tokens cut at every place: each is read again once the rest of it has come.
    for (const std::size_t piece : {1, 2, 3, 7}) {
        EXPECT_EQ(streamed_globals(GetParam().text, piece), direct_globals(GetParam().text))
            << GetParam().text << " in pieces of " << piece;
    }
}

// U+FFFD in UTF-8, the replacement character that stands in the results where the input bytes were
// not UTF-8.
const std::string k_fffd = "\xEF\xBF\xBD";

// `--[x` opens no long bracket, so that comment ends with its line and the assignment after it
// counts. In `--[==[ ]] ]==]` the plain `]]` closes nothing, since the number of equals signs has
// to match. Words such as `true` and `nil` are accepted as variable names.
INSTANTIATE_TEST_SUITE_P(Assignments, ReadsData, ::testing::Values(
    Case{"", ""},
    Case{"\xEF\xBB\xBF", ""},
    Case{"\xEF\xBB\xBFx = 1", "x=1"},
    Case{" \t\r\n-- note\n--[[ long\n comment ]] --[==[ ]] ]==]", ""},
    Case{"--[x\nx = 1", "x=1"},
    Case{"x = 1 y = 2", "x=1 y=2"},
    Case{"x = 1 x = 2", "x=1 x=2"},
    Case{"true = 1 nil = nil", "true=1 nil=nil"},
    Case{"x = true y = false", "x=true y=false"},
    Case{"x=1--c\ny=2", "x=1 y=2"}));

// An integer that does not fit 64 bits becomes a float: 9223372036854775807 stays an integer and
// 9223372036854775808 turns into 9.223372036854776e+18. The sign counts before the range is
// judged, as -9223372036854775808 still fits. Underflow gives 0.0, while overflow to infinity is
// an error, listed under Errors. In `12ab = 1` the number ends at the letter and a new assignment
// starts with no blank between.
INSTANTIATE_TEST_SUITE_P(Numbers, ReadsData, ::testing::Values(
    Case{"x = 5", "x=5"},
    Case{"x = -5", "x=-5"},
    Case{"x = 5.0", "x=5.0"},
    Case{"x = 5e0", "x=5.0"},
    Case{"x = 1E+2", "x=100.0"},
    Case{"x = 25e-1", "x=2.5"},
    Case{"x = -0x10", "x=-16"},
    Case{"x = 0Xff", "x=255"},
    Case{"x = 0x1e", "x=30"},
    Case{"x = 0x7FFFFFFFFFFFFFFF", "x=9223372036854775807"},
    Case{"x = 9223372036854775807", "x=9223372036854775807"},
    Case{"x = 9223372036854775808", "x=9.223372036854776e+18"},
    Case{"x = -9223372036854775808", "x=-9223372036854775808"},
    Case{"x = -9223372036854775809", "x=-9.223372036854776e+18"},
    Case{"x = 123456789012345678901234567890", "x=1.2345678901234568e+29"},
    Case{"x = 1e-999", "x=0.0"},
    Case{"x = .5", "x=0.5"},
    Case{"x = 5.", "x=5.0"},
    Case{"x = 0.1", "x=0.1"},
    Case{"x = -0.0", "x=-0.0"},
    Case{"x = 12ab = 1", "x=12 ab=1"}));

// A decimal escape takes at most three digits, so `\0651` is `A` and then `1`. Escapes give bytes,
// and the bytes are judged as UTF-8 together: `\195\169` makes one character, `\255` alone a
// replacement. A long string drops a line feed right after its opening bracket but keeps a CR LF.
// One C++ literal is split after \xFF because the hex escape would otherwise swallow the b.
INSTANTIATE_TEST_SUITE_P(Strings, ReadsData, ::testing::Values(
    Case{"x = 'a\\65b'", "x='aAb'"},
    Case{"x = 'a\\0651'", "x='aA1'"},
    Case{"x = '\\195\\169'", "x='\xC3\xA9'"},
    Case{"x = '\\255'", "x='" + k_fffd + "'"},
    Case{"x = 'a\xFF" "b'", "x='a" + k_fffd + "b'"},
    Case{"x = '\xC3\xA9'", "x='\xC3\xA9'"},
    Case{"x = '\\000\\0'", std::string("x='\0\0'", 6)},
    Case{"x = '\\n\\t\\r\\a\\b\\f\\v\\\\\\\"\\''", "x='\n\t\r\a\b\f\v\\\"''"},
    Case{"x = \"it's\" y = 'say \"hi\"'", "x='it's' y='say \"hi\"'"},
    Case{"x = 'a\\\nb'", "x='a\nb'"},
    Case{"x = 'a\rb'", "x='a\rb'"},
    Case{"x = \"if t[[1]] then -- [[x]] end\"", "x='if t[[1]] then -- [[x]] end'"},
    Case{"x = [[abc]]", "x='abc'"},
    Case{"x = [[\nabc\n]]", "x='abc\n'"},
    Case{"x = [[\r\nabc]]", "x='\r\nabc'"},
    Case{"x = [==[a]]b]=]c]==]", "x='a]]b]=]c'"},
    Case{"x = [=[a]]=]", "x='a]'"},
    Case{"x = [[\xFF]]", "x='" + k_fffd + "'"},
    Case{"x = ''", "x=''"},
    // A packed text: escapes every few bytes, raw bytes that are not UTF-8, escaped quotes.
    Case{"x = \"g\\000\xE9\\\\q\\\"\xC3\xA9\\195\\169long plain run of ascii\\255\xF0\x9F\x90\"",
         std::string("x='g\0", 5) + k_fffd + "\\q\"\xC3\xA9\xC3\xA9long plain run of ascii" + k_fffd + k_fffd + "'"}));

// Items without a key count by themselves, whatever keys are written between them: in `{'a', [5] =
// 'e', 'b'}` the last item gets 2, and a nil item uses up its number too. Repeated keys stay
// separate entries at this stage. Whole float keys become integers, -0.0 becoming 0, but only
// below a bound: 8999999999999999.0 is turned into an integer and 9e15 stays a float.
INSTANTIATE_TEST_SUITE_P(Tables, ReadsData, ::testing::Values(
    Case{"x = { }", "x={}"},
    Case{"x = {1, 2,}", "x={[1]=1,[2]=2}"},
    Case{"x = {1; 2}", "x={[1]=1,[2]=2}"},
    Case{"x = {[1] = 'a', 'b'}", "x={[1]='a',[1]='b'}"},
    Case{"x = {'a', [5] = 'e', 'b'}", "x={[1]='a',[5]='e',[2]='b'}"},
    Case{"x = {'a', nil, 'c'}", "x={[1]='a',[2]=nil,[3]='c'}"},
    Case{"x = {[2.0] = 1, [-0.0] = 2, [-3.0] = 3}", "x={[2]=1,[0]=2,[-3]=3}"},
    Case{"x = {[2.5] = 1, [1e16] = 2, [8999999999999999.0] = 3}",
         "x={[2.5]=1,[1e+16]=2,[8999999999999999]=3}"},
    Case{"x = {[9e15] = 1}", "x={[9000000000000000.0]=1}"},
    Case{"x = {nil = 1, [nil] = 2, [true] = 3}", "x={['nil']=1,[nil]=2,[true]=3}"},
    Case{"x = {[{}] = 1, a = {{}}}", "x={[{}]=1,['a']={[1]={}}}"},
    Case{"x = {a = nil, nil}", "x={['a']=nil,[1]=nil}"},
    // Bracketed keys as the game writes them, and the forms around them that are read token
    // by token.
    Case{"x = {[\"a\"]\t= 1, ['\xFF'] = 2, [007] = 3, [-0] = 4, [1234567890123456789] = 5}",
         "x={['a']=1,['" + k_fffd + "']=2,[7]=3,[0]=4,[1234567890123456789]=5}"},
    Case{"x = {[ \"a\" ] = 1, [\"b\"]\n= 2, ['c\\td'] = 3, [-1]= 4, [1.5] = 5, [0x10] = 6}",
         "x={['a']=1,['b']=2,['c\td']=3,[-1]=4,[1.5]=5,[16]=6}"},
    Case{"x = {[\"a\"] == 1}", "error: line 1: expected a value"},
    Case{"x = {[\"a\"] = }", "error: line 1: expected a value"},
    Case{"x = {[\"a\"] =", "error: line 1: expected a value"},
    Case{"x = {[12345678901234567890] = 1}", "x={[1.2345678901234567e+19]=1}"}));

// A file in the game's own layout: CRLF, tabs, index comments, a nil hole.
TEST(ReadsData, GameLayout) {
    // The `-- [1]` notes are plain comments and set no index. The nil counts as the second item,
    // so -3.5e2 lands at 3 and is rendered as -350.0.
    const std::string text =
        "\r\nBrimvaleDB = {\r\n\t[\"chars\"] = {\r\n\t\t[\"Realm-Name\"] = {\r\n"
        "\t\t\t[\"quests\"] = {\r\n\t\t\t\t101, -- [1]\r\n\t\t\t\tnil, -- [2]\r\n\t\t\t\t-3.5e2, -- [3]\r\n"
        "\t\t\t},\r\n\t\t\t[-1] = \"neg\",\r\n\t\t},\r\n\t},\r\n}\r\nBrimvaleLegacy = nil\r\n";
    EXPECT_EQ(outcome(text),
              "BrimvaleDB={['chars']={['Realm-Name']={['quests']={[1]=101,[2]=nil,[3]=-350.0},[-1]='neg'}}} "
              "BrimvaleLegacy=nil");
}

INSTANTIATE_TEST_SUITE_P(Errors, ReadsData, ::testing::Values(
    Case{"x = 1; y = 2", "error: line 1: expected a global variable name"},
    Case{"= 1", "error: line 1: expected a global variable name"},
    Case{"x = 0x1.8", "error: line 1: expected a global variable name"},
    Case{"x", "error: line 1: expected '=' after variable name"},
    Case{"x\n\n1", "error: line 3: expected '=' after variable name"},
    Case{"x =", "error: line 1: expected a value"},
    Case{"x = }", "error: line 1: expected a value"},
    Case{"x = [1]", "error: line 1: expected a value"},
    Case{"x = {,}", "error: line 1: expected a value"},
    Case{"x = {1,,2}", "error: line 1: expected a value"},
    Case{"x = {1 2}", "error: line 1: expected ',' or '}'"},
    Case{"x = {\n", "error: line 1: unterminated table"},
    Case{"x = {1\n\n", "error: line 1: expected ',' or '}'"},
    Case{"x = {\n1,\n\n", "error: line 2: unterminated table"},
    Case{"x = {[1 = 2}", "error: line 1: expected ']'"},
    Case{"x = {[1] 2}", "error: line 1: expected '='"},
    Case{"x = foo", "error: line 1: 'foo' is not a literal (code is not allowed)"},
    Case{"x = {foo}", "error: line 1: 'foo' is not a literal (code is not allowed)"},
    Case{"x = {\n[foo] = 1}", "error: line 2: 'foo' is not a literal (code is not allowed)"},
    Case{"x = Nil", "error: line 1: 'Nil' is not a literal (code is not allowed)"},
    Case{"x = +1", "error: line 1: unexpected character (only data is allowed)"},
    Case{"x = f(1)", "error: line 1: unexpected character (only data is allowed)"},
    Case{"x = @", "error: line 1: unexpected character (only data is allowed)"},
    Case{"x = \x80", "error: line 1: unexpected character (only data is allowed)"},
    Case{"x = \f1", "error: line 1: unexpected character (only data is allowed)"},
    Case{"x = 1\r\r\ry = @", "error: line 1: unexpected character (only data is allowed)"},
    Case{"\n\nx = {\n1,\n#", "error: line 5: unexpected character (only data is allowed)"},
    Case{"x = 1e999", "error: line 1: non-finite number"},
    Case{"x = -1e999", "error: line 1: non-finite number"},
    Case{"x = 1.2.3", "error: line 1: bad number"},
    Case{"x = -", "error: line 1: bad number"},
    Case{"x = - 1", "error: line 1: bad number"},
    Case{"x = 1e", "error: line 1: bad number"},
    Case{"x = 1e+", "error: line 1: bad number"},
    Case{"x = .", "error: line 1: bad number"},
    Case{"x = 0x8000000000000000", "error: line 1: bad hex number"},
    Case{"x = 0x10000000000000000", "error: line 1: bad hex number"},
    Case{"x = 0x", "error: line 1: bad hex number"},
    Case{"x = -0xg", "error: line 1: bad hex number"},
    Case{"x = '\\256'", "error: line 1: decimal escape too large"},
    Case{"x = '\\x41'", "error: line 1: invalid escape"},
    Case{"x = 'a\\z  b'", "error: line 1: invalid escape"},
    Case{"x = 'a\\\r\n'", "error: line 1: invalid escape"},
    Case{"x = 'abc", "error: line 1: unterminated string"},
    Case{"x = '", "error: line 1: unterminated string"},
    Case{"x = 'a\\\nb", "error: line 2: unterminated string"},
    Case{"x = 'a\\", "error: line 1: unterminated escape"},
    Case{"x = 'a\nb'", "error: line 1: newline in string"},
    Case{"\nx = 'a\\\nb\nc'", "error: line 3: newline in string"},
    Case{"x = '\\\n\\q'", "error: line 2: invalid escape"},
    Case{"x = [=[abc\n\n", "error: line 3: unterminated long string"},
    Case{"x = [==[abc]=]\n", "error: line 2: unterminated long string"},
    Case{"--[[ a\n b", "error: line 2: unterminated long string"},
    Case{"--[=x", "error: line 1: malformed long bracket"},
    Case{"x = [=x]", "error: line 1: malformed long bracket"},
    Case{"x = [=", "error: line 1: malformed long bracket"},
    // The whole text is split into tokens before it is parsed: a lexer error comes first.
    Case{"x = }\ny = @", "error: line 2: unexpected character (only data is allowed)"},
    Case{"x = {{{}}} y = " + std::string(70, '{') + "\nz = '", "error: line 2: unterminated string"}));

// The depth includes the outermost table: nested(2) is `x = {{}}`.
std::string nested(std::size_t depth) { return "x = " + std::string(depth, '{') + std::string(depth, '}'); }

TEST(ReadsData, LongLines) {
    // Inside a quoted string the comment dashes, the long brackets and the escaped quote are plain
    // content. If one of them were taken for syntax, the string would end early or swallow the
    // rest.
    const std::string chunk = "-- [[x]] \\\"";
    std::string text = "x = {\"";
    while (text.size() < 200'000) text += chunk;
    text += "\", 1} y = @";
    const auto result = read(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), "line 1: unexpected character (only data is allowed)");
    // In pieces of 4096 bytes the one string token spans dozens of pieces, so it has to be carried
    // along until its closing quote comes.
    EXPECT_EQ(streamed_globals(text, 4096), "error: line 1: unexpected character (only data is allowed)");
    // Cuts off the six characters ` y = @`, which leaves the closed table and so a valid text.
    text.resize(text.size() - 6);
    ASSERT_TRUE(read(text).has_value());
    EXPECT_EQ(streamed_globals(text, 4096), direct_globals(text));
}

TEST(ReadsData, NestingLimit) {
    ASSERT_TRUE(read(nested(64)).has_value());
    const auto too_deep = read(nested(65));
    ASSERT_FALSE(too_deep.has_value());
    // The error carries the limit, 64, and not the depth met, and its text names no line.
    EXPECT_EQ(too_deep.error(), LuaParseError::too_deep(64));
    EXPECT_EQ(too_deep.error().fmt(), "tables nested deeper than 64 levels");
    EXPECT_TRUE(parse(nested(64)).has_value());
    // `parse` is given no depth here, so this holds its built-in limit to the `k_max_depth` that
    // `read` passes.
    EXPECT_EQ(parse(nested(65)).error(), LuaParseError::too_deep(64));
    // A table standing as a key counts as a level too.
    EXPECT_TRUE(read("x = " + std::string(63, '{') + "[{}] = 1" + std::string(63, '}')).has_value());
    // 64 open tables and the key table inside them make 65 levels; the line before, with 63, just
    // fits.
    EXPECT_FALSE(read("x = " + std::string(64, '{') + "[{}] = 1" + std::string(64, '}')).has_value());
}

// A reader that hands its memory from one reading on to the next reads each text as a fresh
// one does, after errors that left tables open and texts of other sizes and ways of reading;
// and what it read before, whether kept or let go, is not touched by what it reads after.
TEST(ReadsData, OneReaderAfterAnother) {
    const std::string long_text = "x = {'" + std::string(300'000, 'a') + "\\000\xFF', {1, 2}, [3] = {y = 'b'}}";
    // Texts of one shape and size that differ in their letter, so bytes left in reused memory by
    // an earlier text would show up as the wrong letter.
    const auto texts_of = [](char c) {
        return "x = {'" + std::string(40, c) + "', {'" + std::string(3000, c) + "\\255'}}";
    };
    // The order matters. The second text, the cut `long_text` and the one with `\q` fail while
    // tables are open, and a good text follows each of them, so leftover depth or entries would
    // spoil that next result. Long and short texts alternate so that the reused memory is both
    // outgrown and far too large.
    const std::vector<std::string> texts{
        "x = {a = {1, 2, {b = 'c\\255'}}}", "x = {a = {1, {b = 'c'", long_text, "x = {[1] = 'a', 'b'}", texts_of('k'),
        long_text.substr(0, 200'000), "x = {{{'\\q'}}}", texts_of('m'), "x = 1", long_text, texts_of('n')};
    LuaReader reader;
    std::vector<std::pair<json::Value, std::string>> kept;
    for (const std::string& text : texts) {
        auto reused = reader.parse(text);
        const std::string fresh = direct_globals(text);
        // The globals are not moved here, because the line below may still keep them.
        EXPECT_EQ(reused ? json::write_compact(json::Value(*reused)) : "error: " + reused.error().fmt(), fresh)
            << text.substr(0, 40);
        // Results of texts under 10,000 bytes live on while the reader continues; those of longer
        // texts are let go at the end of their turn.
        if (reused && text.size() < 10'000) kept.emplace_back(json::Value(std::move(*reused)), fresh);
        std::size_t at = 0;
        // The same reader now takes the text through a callback, at most 5000 bytes a call and 0
        // once it is used up. The tables of the globals are handed over and returned unchanged, so
        // the JSON must equal the fresh reading.
        auto in_pieces = reader.parse(
            [&](std::span<char> buffer) {
                const std::size_t n = std::min({std::size_t{5000}, buffer.size(), text.size() - at});
                std::copy_n(text.data() + at, n, buffer.data());
                at += n;
                return n;
            },
            1, [](std::span<const std::string>, json::Value table) { return table; });
        EXPECT_EQ(in_pieces ? json::write_compact(json::Value(std::move(*in_pieces))) : "error: " + in_pieces.error().fmt(),
                  fresh)
            << text.substr(0, 40);
    }
    // Checked only after the last text, so that a kept value overwritten by some later reading is
    // noticed.
    for (const auto& [value, fresh] : kept) EXPECT_EQ(json::write_compact(value), fresh);
}

TEST(ReadsData, ErrorTexts) {
    // 33554433 is one byte more than 32 MiB, the size limit.
    EXPECT_EQ(LuaParseError::file_too_large(33554433).fmt(), "file is too large (33554433 bytes)");
    EXPECT_EQ(LuaParseError::at_line(7, "bad number").fmt(), "line 7: bad number");
}

TEST(LexesTokens, WithKindsPayloadsAndLines) {
    const auto tokens = lex_lua("x = {\n\t[\"a\"] = 1.5, -- c\n\t[[b\nc]]; -2 }");
    ASSERT_TRUE(tokens.has_value());
    using K = LuaTokenKind;
    const std::vector<LuaToken> expected{
        {K::Name, std::string("x"), 1},      {K::Equals, {}, 1},       {K::OpenBrace, {}, 1},
        {K::OpenBracket, {}, 2},             {K::StringLit, std::string("a"), 2},
        {K::CloseBracket, {}, 2},            {K::Equals, {}, 2},       {K::FloatLit, 1.5, 2},
        {K::Separator, {}, 2},               {K::StringLit, std::string("b\nc"), 3},
        {K::Separator, {}, 4},               {K::IntegerLit, std::int64_t{-2}, 4},
        {K::CloseBrace, {}, 4},
    };
    EXPECT_EQ(tokens->to_tokens(), expected);
}

// Texts that are not UTF-8 read as the lossy decoder reads their bytes, whether the bytes
// are written raw or as decimal escapes, and whatever stands around them.
TEST(LexesTokens, IllFormedTextsAsTheLossyDecoderReadsThem) {
    constexpr unsigned char k_bytes[] = {'a',  'z',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                         0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    // With a fixed seed and plain remainders instead of library distributions, the texts are the
    // same on each run and platform.
    std::mt19937_64 random(20261217);
    for (int i = 0; i < 5000; ++i) {
        std::string bytes;
        for (std::uint64_t n = random() % 24; n > 0; --n) bytes += static_cast<char>(k_bytes[random() % std::size(k_bytes)]);
        std::string raw = "'";
        std::string escaped = "'";
        for (const char c : bytes) {
            // Of the bytes in `k_bytes` only zero gets an escape here. A backslash or a line feed
            // would need one as well, should it be added to that list.
            const bool plain = c != 0 && c != '\'';
            // The escape is not padded, so a digit after it would be read as part of it. That
            // cannot happen while `k_bytes` holds no digits.
            raw += plain ? std::string(1, c) : fmt::format("\\{}", static_cast<unsigned char>(c));
            escaped += fmt::format("\\{:03}", static_cast<unsigned char>(c));
        }
        const std::string expected = base::decode_utf8_lossy(bytes);
        // The third form puts an escape after the raw bytes, so a sequence cut short at the end
        // meets a backslash rather than the closing quote.
        for (const std::string& text : {raw + "'", escaped + "'", raw + "\\n'"}) {
            const auto tokens = lex_lua(text);
            ASSERT_TRUE(tokens.has_value()) << text;
            const std::string read = std::get<std::string>(tokens->to_tokens().front().payload);
            EXPECT_EQ(read, text.ends_with("\\n'") ? expected + "\n" : expected) << text;
        }
    }
}

// Plain decimals (digits, and a point and digits) take a short way; each must give what a full
// reading of its text gives: an integer while it fits, else the nearest double, signs kept.
TEST(LexesTokens, DecimalsAsAFullReadingOfTheirText) {
    std::mt19937_64 random(20261216);
    const auto digits = [&](std::string& text, std::uint64_t count) {
        for (; count > 0; --count) text += static_cast<char>('0' + random() % 10);
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        // Up to 20 digits, since the largest 64-bit integer has 19: both sides of the change from
        // integer to float are reached.
        digits(text, 1 + random() % 20);
        const bool point = random() % 3 != 0;
        if (point) {
            text += '.';
            digits(text, 1 + random() % 18);
        }
        const auto tokens = lex_lua(text);
        ASSERT_TRUE(tokens.has_value()) << text;
        // The sign, the digits and the point must all end up in a single token.
        ASSERT_EQ(tokens->size(), 1u) << text;
        const LuaToken token = tokens->to_tokens().front();
        std::int64_t integer = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), integer);
        // Integer from_chars stops at the point and would report success with 12 for `12.5`, hence
        // the test of `point`. An integer out of range sets an error code and goes on to the float
        // check.
        if (!point && read.ec == std::errc{}) {
            EXPECT_EQ(token, (LuaToken{LuaTokenKind::IntegerLit, integer, 1})) << text;
            continue;
        }
        ASSERT_EQ(token.kind, LuaTokenKind::FloatLit) << text;
        // Compares bits because 0.0 == -0.0 holds, so a lost sign in `-0.0` would pass an ordinary
        // comparison.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(token.payload)),
                  std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)))
            << text;
    }
}

}  // namespace
}  // namespace brimvale::luatable
