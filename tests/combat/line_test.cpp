/*
 * Checks the reading of one log line into a time and its fields, along with the helpers below it:
 * the field cutter, the timestamp readers, the calendar arithmetic and the unit flag reader. Fixed
 * cases pin the odd inputs. Two random tests then hold the fast paths to a simpler judge: fields
 * to a byte-at-a-time cutter written here, and line times to parse_log_timestamp and
 * parse_log_timestamp_near. The generators have fixed seeds, so a failure can be repeated. Further
 * tests cover who owns the bytes behind a line's fields after copies, moves and repeated reads.
 */
#include "combat/line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::combat {
namespace {

using Fields = std::vector<std::string>;

constexpr std::int64_t k_april_19_2000 = 956'174'709'544;  // 2000-04-19 20:05:09.544 UTC

// Copies the fields into strings of their own, so that the result no longer depends on the line or
// on the text it may view.
Fields fields_of(const CombatLine& line) { return {line.fields().begin(), line.fields().end()}; }

TEST(ParseCombatLine, ReadsTimeAndFields) {
    const Fields swing = {"SWING_DAMAGE", "Player-1-0ABC", "Brann, the Bold", "0x511", "0x0"};
    struct Case {
        std::string text;
        Fields fields;
    };
    // After the separator, leading white space is dropped, including carriage returns and the two
    // Unicode spaces written here as bytes. At the end only carriage returns go, so "X \r" keeps
    // its space. Nothing after the separator still makes one empty field, and a trailing comma
    // makes one more.
    const std::vector<Case> cases = {
        {"4/19 20:05:09.544  SWING_DAMAGE,Player-1-0ABC,\"Brann, the Bold\",0x511,0x0", swing},
        // The game's doubled quotes only switch the mode twice.
        {"4/19 20:05:09.544  SWING_DAMAGE,Player-1-0ABC,\"Brann, the \"\"Bold\"\"\",0x511,0x0", swing},
        {"4/19 20:05:09.544  SWING_DAMAGE,Player-1-0ABC,\"Brann, the Bold\",0x511,0x0\r", swing},
        {"4/19 20:05:09.544\tSWING_DAMAGE,Player-1-0ABC,\"Brann, the Bold\",0x511,0x0\r\r", swing},
        {"4/19 20:05:09.544  ", {""}},
        {"4/19 20:05:09.544  A,B,", {"A", "B", ""}},
        {"4/19 20:05:09.544\t \xC2\xA0\xE3\x80\x80X", {"X"}},
        {"4/19 20:05:09.544   \v\fX", {"X"}},
        {"4/19 20:05:09.544  X \r", {"X "}},
        {"4/19 20:05:09.544  \rX", {"X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto line = parse_combat_line(c.text);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->at_ms(), k_april_19_2000);
        EXPECT_EQ(fields_of(*line), c.fields);
    }
}

TEST(ParseCombatLine, GivesNothingWithoutSeparatorOrTime) {
    // Everything before the separator must be a time and nothing else: an "x" after a good time
    // refuses the line just as a missing separator does.
    for (const std::string text : {
             "4/19 20:05:09.544 SWING_DAMAGE,Player-1-0ABC",  // single spaces only
             "",
             "no time here  SWING_DAMAGE",
             "4/19 20:05:09.54  SWING_DAMAGE",
             "4/19 20:05:09.544 x  SWING_DAMAGE",
         }) {
        EXPECT_FALSE(parse_combat_line(text).has_value()) << text;
    }
}

// In the first text the time part runs up to the double space and so takes in the tab and the "A",
// which is no time. The line is refused rather than cut again at the tab.
TEST(ParseCombatLine, FirstDoubleSpaceWinsOverAnEarlierTab) {
    // The tab is only the separator when no two spaces follow each other anywhere.
    EXPECT_FALSE(parse_combat_line("4/19 20:05:09.544\tA  B").has_value());
    const auto line = parse_combat_line("4/19 20:05:09.544\tA,B C");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(fields_of(*line), (Fields{"A", "B C"}));
}

TEST(CombatLine, CopiesAndMovesKeepTheirOwnFields) {
    auto parsed = parse_combat_line("1/2/2024 03:04:05.678  SPELL_CAST_SUCCESS,a,bb,ccc");
    ASSERT_TRUE(parsed.has_value());
    CombatLine copy = *parsed;
    CombatLine moved = std::move(*parsed);
    // Destroys the original, so that a copy or moved line whose fields still pointed into it would
    // be caught below.
    parsed.reset();
    CombatLine assigned;
    assigned = copy;
    for (const CombatLine* line : {&copy, &moved, &assigned}) {
        EXPECT_EQ(line->at_ms(), 1'704'164'645'678);
        EXPECT_EQ(fields_of(*line), (Fields{"SPELL_CAST_SUCCESS", "a", "bb", "ccc"}));
        EXPECT_EQ(line->field(3), "ccc");
        // An index past the last field gives an empty text, so callers may ask for fields that a
        // short line lacks.
        EXPECT_EQ(line->field(4), "");
        EXPECT_EQ(line->event(), "SPELL_CAST_SUCCESS");
    }
    // Even a line built from no fields holds one empty field, the same as cutting an empty text.
    EXPECT_EQ(fields_of(CombatLine(5, {})), Fields{""});
}

// Fields cut a byte at a time: commas split outside quotes and brackets, quotes are dropped and
// hold everything up to the next quote.
Fields cut_a_byte_at_a_time(std::string_view text) {
    // Starts with one field because a text without commas, even an empty one, is still one field.
    Fields fields(1);
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Without a closing quote find returns npos, which is cut to the text's size; the rest
            // of the text then joins the field and the loop ends. Commas and brackets between
            // quotes are stepped over and never reach the tests below.
            const std::size_t close = std::min(text.find('"', i + 1), text.size());
            fields.back() += text.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == ',' && depth == 0) {
            fields.emplace_back();
        } else {
            // Both kinds of bracket share one depth, which may fall below zero, and a comma splits
            // only at exactly zero. In "a,)b,c,(d,e" the ")" makes it -1, so the next two commas
            // stay; the "(" brings it back to 0 and the last comma splits, giving "a", ")b,c,(d"
            // and "e".
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            fields.back() += c;
        }
    }
    return fields;
}

TEST(CombatLine, CutsFieldsAsAByteAtATime) {
    // Random texts thick with the bytes the cutter stops at, across its steps of 16 bytes, all
    // read into one line.
    std::mt19937 random(41);
    // Three of the 13 bytes are commas, to get many fields. The last two bytes are drawn
    // separately, so the texts also hold broken UTF-8, which must pass through unchanged.
    constexpr std::string_view k_bytes = "ab,,,\"([)] \xC3\xA9";
    CombatLine line;
    for (int n = 0; n < 4000; ++n) {
        // The leading "X" keeps a drawn space from coming first, where the line reader would drop
        // it as part of the separator but the simple cutter would keep it.
        std::string rest = "X";
        const std::size_t length = random() % 90;
        for (std::size_t i = 0; i < length; ++i) rest += k_bytes[random() % k_bytes.size()];
        const std::string text = "12/16/2026 20:00:00.0000  " + rest;
        SCOPED_TRACE(text);
        const Fields expected = cut_a_byte_at_a_time(rest);
        // One line takes all the texts in turn, so fields left over from a longer text before
        // would show up here.
        ASSERT_TRUE(line.read(text));
        ASSERT_EQ(fields_of(line), expected);
        ASSERT_EQ(split_fields(rest), expected);
        const auto parsed = parse_combat_line(text);
        ASSERT_TRUE(parsed.has_value());
        ASSERT_EQ(fields_of(*parsed), expected);
    }
}

TEST(CombatLine, ReadsEveryTimeAsTheTimeReaderDoes) {
    // Times in and near the shapes the game writes: pieces of zero to three digits, a year or
    // none, an offset with or without a sign, now and then a wrong separator.
    std::mt19937 random(7);
    // A number of digits drawn from `counts`, now and then with a leading zero.
    const auto digits = [&](std::string_view counts) {
        std::string text;
        const int count = counts[random() % counts.size()] - '0';
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
        if (random() % 4 == 0 && !text.empty()) text[0] = static_cast<char>('0' + random() % 3);
        return text;
    };
    // Mostly a value from `low` to `high`, one or two digits wide; else any digits.
    const auto piece = [&](int low, int high) {
        // One piece in five ignores the range, so empty pieces and values such as 99 for a month
        // also come up and both readers must refuse the same ones.
        if (random() % 5 == 0) return digits("1122220123");
        const int value = low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
        return (value < 10 && random() % 2 == 0 ? "0" : "") + std::to_string(value);
    };
    const auto separator = [&](char usual) { return random() % 40 == 0 ? '.' : usual; };
    constexpr std::int64_t k_now = 1'797'379'200'000;
    CombatLine line;
    int read = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string time = piece(1, 12) + separator('/') + piece(1, 31);
        if (random() % 2 == 0) time += separator('/') + digits("44442105");
        time += ' ' + piece(0, 23) + separator(':') + piece(0, 59) + separator(':') + piece(0, 60) + separator('.') +
                digits("3334442");
        if (random() % 3 == 0) time += std::string(1, "+-"[random() % 2]) + digits("11203");
        SCOPED_TRACE(time);
        const std::string text = time + "  SPELL_DAMAGE,Player-1403-0A1B2C3D,\"Brimstone-Draenor\",0x511";
        const std::optional<std::int64_t> expected = parse_log_timestamp(time);
        // The line must read exactly when its time does: accepting more or less than the time
        // reader is a failure, as is a different instant.
        ASSERT_EQ(line.read(text), expected.has_value());
        if (expected) {
            ASSERT_EQ(line.at_ms(), *expected);
        }
        const std::optional<std::int64_t> near = parse_log_timestamp_near(time, k_now);
        ASSERT_EQ(line.read_near(text, k_now), near.has_value());
        if (near) {
            ASSERT_EQ(line.at_ms(), *near);
        }
        read += expected.has_value();
    }
    // Most of them are times at all.
    EXPECT_GT(read, 2000);
}

TEST(CombatLine, AReadLineMayViewItsTextAndACopyOwnsItsBytes) {
    std::string text = "12/16/2026 20:00:00.0000  SPELL_DAMAGE,\"Fireball\",a\"b,\"c";
    CombatLine line;
    ASSERT_TRUE(line.read(text));
    EXPECT_EQ(fields_of(line), (Fields{"SPELL_DAMAGE", "Fireball", "ab,c"}));
    // A field quoted as a whole is viewed in place, without its quotes, so the caller's text must
    // outlive the line. The last field has quotes inside it, and its pieces do not lie side by
    // side in the text, so they have to be joined elsewhere.
    EXPECT_EQ(line.field(1).data(), text.data() + text.find("Fireball"));
    const CombatLine copy = line;
    // Overwrites the text after the copy was made; a copy still viewing it would now read as "x"
    // throughout.
    std::ranges::fill(text, 'x');
    EXPECT_EQ(fields_of(copy), (Fields{"SPELL_DAMAGE", "Fireball", "ab,c"}));
    // A failed read leaves the line empty instead of keeping the fields of the line before.
    EXPECT_FALSE(line.read("no time  A,B"));
    EXPECT_EQ(line.size(), 0u);

    // A line moved from reads again, copies included.
    ASSERT_TRUE(line.read("12/16/2026 20:00:00.0000  A,b\"c\"d"));
    // The joined "bcd" must go along with the move, and the next read into the old line, which
    // joins "fgh", must not write over it.
    const CombatLine moved = std::move(line);
    ASSERT_TRUE(line.read("12/16/2026 20:00:00.0000  E,f\"g\"h"));
    EXPECT_EQ(fields_of(line), (Fields{"E", "fgh"}));
    EXPECT_EQ(fields_of(moved), (Fields{"A", "bcd"}));
}

TEST(SplitFields, CutsAtTopLevelCommas) {
    struct Case {
        std::string text;
        Fields fields;
    };
    // Unlike the line reader, the cutter trims nothing, so " a , b " keeps its spaces. Quotes may
    // open in mid-field: a"b,c"d,e gives "ab,cd" and "e". A bracket left open is no error and
    // holds the rest in one field.
    const std::vector<Case> cases = {
        {"a,b,c", {"a", "b", "c"}},
        {"", {""}},
        {",", {"", ""}},
        {"\"x, [y] (z)\",w", {"x, [y] (z)", "w"}},
        {"[(1,2,3),(4,5,6)],7", {"[(1,2,3),(4,5,6)]", "7"}},
        {"a,)b,c,(d,e", {"a", ")b,c,(d", "e"}},
        {"a\"b,c\"d,e", {"ab,cd", "e"}},
        {"\"unterminated, quote", {"unterminated, quote"}},
        {" a , b ", {" a ", " b "}},
        {"[1,2],(3", {"[1,2]", "(3"}},
        {"\xC3\xA9,\"\xE2\x80\x9C,\"", {"\xC3\xA9", "\xE2\x80\x9C,"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_fields(c.text), c.fields) << c.text;
}

TEST(ParseLogTimestamp, ReadsWrittenTimesAsUtc) {
    struct Case {
        std::string text;
        std::int64_t ms;
    };
    // Numbers may have leading zeros or a plus sign, and a fourth date part is ignored. An offset
    // counts hours and is subtracted, so -4 adds 14,400,000 ms. Second 60 runs on into the next
    // minute, and a day is checked only against 31, so 30 February becomes 1 March in 2000, the
    // year taken when none is written.
    const std::vector<Case> cases = {
        {"4/19 20:05:09.544", k_april_19_2000},
        {"4/19/2000 20:05:09.544", k_april_19_2000},
        {"04/019/+2000 +20:05:09.544", k_april_19_2000},
        {"4/19/2000/7 20:05:09.544", k_april_19_2000},
        {"1/2/2024 03:04:05.678", 1'704'164'645'678},
        {"4/19/2024 20:05:09.544", 1'713'557'109'544},
        {"4/19 20:05:09.5440", k_april_19_2000},
        {"4/19 20:05:09.544-4", k_april_19_2000 + 14'400'000},
        {"4/19 20:05:09.544+2", k_april_19_2000 - 7'200'000},
        {"4/19 20:05:60.000", 956'174'760'000},
        {"2/30 00:00:00.000", 951'868'800'000},  // 1 March 2000
        {"1/1/1970 00:00:00.000", 0},
        {"12/31/1969 23:59:59.999", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_log_timestamp(c.text), std::optional(c.ms)) << c.text;
}

TEST(ParseLogTimestamp, GivesNothingOnAnyDeviation) {
    // Nothing is trimmed or guessed. A fourth fraction digit and an offset each read alone, but
    // not together, so "09.5440-4" fails. Hours end at 23, minutes at 59 and seconds at 60.
    for (const std::string text : {
             "4/19",
             "4/19  20:05:09.544",
             "4/19 20:05:09.544 ",
             "419 20:05:09.544",
             "4/19/ 20:05:09.544",
             "4/19 20:05:09",
             "4/19 20:05:09.54",
             "4/19 20:05:09.5440-4",
             "4/19 20:05",
             "4/19 24:05:09.544",
             "4/19 20:60:09.544",
             "4/19 20:05:61.000",
             "4/19 -1:05:09.544",
             "4/19 20:-1:09.544",
             "4/19 20:05:-1.000",
             "0/19 20:05:09.544",
             "13/19 20:05:09.544",
             "4/32 20:05:09.544",
             "4/0 20:05:09.544",
             "+/19 20:05:09.544",
             "4/ 19 20:05:09.544",
             "4/19 20:05:09.544x",
             "4/19 20:05:09.544\xC3\xA9",
             "4/19 20:05:09.54\xC3\xA9",
             "4/19/99999999999999999999 20:05:09.544",
         }) {
        EXPECT_EQ(parse_log_timestamp(text), std::nullopt) << text;
    }
}

// The limit sits between close values: 2,562,047,788,015 hours are 9,223,372,036,854,000,000 ms,
// which leaves 775,807 ms below the 64-bit maximum. Taken from the start of 1970 that offset still
// fits, but added to a time in 2000 it does not.
TEST(ParseLogTimestamp, OverflowGivesNothing) {
    // Years and offsets anywhere in the 64-bit range must not overflow silently.
    for (const std::string text : {
             "4/19/9223372036854775807 20:05:09.544",
             "1/1/-9223372036854775808 00:00:00.000",
             "4/19/106751991167 00:00:00.000",
             "4/19 20:05:09.544-9223372036854775808",
             "4/19 20:05:09.544+9223372036854775807",
             "4/19 20:05:09.544-2562047788015",
         }) {
        EXPECT_EQ(parse_log_timestamp(text), std::nullopt) << text;
    }
    // The largest representable instants still read.
    EXPECT_EQ(parse_log_timestamp("1/1/1970 00:00:00.000+2562047788015"), std::optional<std::int64_t>(-9'223'372'036'854'000'000));
}

TEST(ParseLogTimestampNear, AYearlessDateTakesTheYearNearestToNow) {
    constexpr std::int64_t k_march_1_2018_noon = 1'519'905'600'000;
    constexpr std::int64_t k_new_year_2027 = 1'798'761'600'000;
    struct Case {
        std::string_view text;
        std::int64_t now_ms;
        std::int64_t expected;
    };
    // Nearness is measured between instants, not by matching years. Read 30 seconds into 2027,
    // "12/31 23:59:50" is 40 seconds back in 2026 but almost a year ahead in 2027, so 2026 is
    // taken.
    const Case cases[] = {
        // A 2018 fight across the end of February: 2018 is no leap year.
        {"2/28 23:59:38.432", k_march_1_2018_noon, 1'519'862'378'432},
        {"3/1 00:00:20.132", k_march_1_2018_noon, 1'519'862'420'132},
        // Written before midnight on New Year's Eve, read after it: last year's line.
        {"12/31 23:59:50.000", k_new_year_2027 + 30'000, k_new_year_2027 - 10'000},
        {"1/1 00:00:10.000", k_new_year_2027 + 30'000, k_new_year_2027 + 10'000},
        // A clock running ahead of now across New Year: next year's line.
        {"1/1 00:00:10.000", k_new_year_2027 - 30'000, k_new_year_2027 + 10'000},
        // The offset moves the written time as for a dated line.
        {"3/1 00:00:20.132-4", k_march_1_2018_noon, 1'519'862'420'132 + 14'400'000},
        // A written year is kept, however far from now.
        {"4/19/2024 20:05:09.544", k_march_1_2018_noon, 1'713'557'109'544},
        {"4/19/2000 20:05:09.544", k_new_year_2027, k_april_19_2000},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_log_timestamp_near(c.text, c.now_ms), c.expected) << c.text;
    // Trying other years does not loosen the checks, so hour 25 still fails, and a now at the very
    // end of the 64-bit range gives nothing instead of overflowing.
    EXPECT_EQ(parse_log_timestamp_near("2/30 25:00:00.000", k_march_1_2018_noon), std::nullopt);
    EXPECT_EQ(parse_log_timestamp_near("12/31 23:59:59.999", std::numeric_limits<std::int64_t>::max()), std::nullopt);
    // The two-part date in parse_log_timestamp itself stays in the year 2000.
    EXPECT_EQ(parse_log_timestamp("4/19 20:05:09.544"), k_april_19_2000);

    const auto line = parse_combat_line_near("3/1 00:00:20.132  ENCOUNTER_END,2086,\"Boss\",16,20,1", k_march_1_2018_noon);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->at_ms(), 1'519'862'420'132);
    EXPECT_EQ(line->size(), 6u);
    EXPECT_EQ(parse_combat_line_near("3/1 00:00:20.132 ENCOUNTER_END", k_march_1_2018_noon), std::nullopt);
}

TEST(UtcYearOfMs, CountsFromJanuaryFirst) {
    // Years are rounded down, not toward zero: one millisecond before 1970 is already 1969. The
    // year before 1 is 0, with no gap.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 1970},
        {-1, 1969},
        {1'767'225'600'000 - 1, 2025},
        {1'767'225'600'000, 2026},  // 2026-01-01
        {951'782'400'000, 2000},    // 2000-02-29
        {-62'135'596'800'000, 1},   // 0001-01-01
        {-62'135'596'800'001, 0},
    };
    for (const auto& [ms, year] : cases) EXPECT_EQ(utc_year_of_ms(ms), year) << ms;
}

TEST(DaysFromCivil, CountsProlepticGregorianDays) {
    struct Case {
        std::int64_t year, month, day, days;
    };
    // A day past the end of its month counts on into the next, so 2000-02-30 equals 2000-03-01
    // (11,017) and 2024-01-32 is one more than 2024-01-31.
    const std::vector<Case> cases = {
        {1970, 1, 1, 0},      {1969, 12, 31, -1},   {2000, 3, 1, 11'017},   {2000, 2, 29, 11'016},
        {2000, 2, 30, 11'017}, {1, 1, 1, -719'162}, {0, 3, 1, -719'468},    {-1, 12, 31, -719'529},
        {2024, 1, 31, 19'753}, {2024, 1, 32, 19'754},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(checked_days_from_civil(c.year, c.month, c.day), std::optional(c.days));
    }
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(checked_days_from_civil(max, 12, 31), std::nullopt);
    EXPECT_EQ(checked_days_from_civil(min, 1, 1), std::nullopt);
    // Where the checked form gives nothing, this one stops at the nearest 64-bit limit, so its
    // result alone does not tell that the date was out of range.
    EXPECT_EQ(days_from_civil(max, 12, 31), max);
    EXPECT_EQ(days_from_civil(min, 1, 1), min);
}

TEST(ParseUnitFlags, ReadsHexWords) {
    struct Case {
        std::string text;
        std::int32_t flags;
    };
    // The digits are hexadecimal with or without a prefix: 511 is 5 * 256 + 17 = 1297. All 32 bits
    // are kept, so 0xFFFFFFFF comes back as -1, while a value needing a 33rd bit gives 0 rather
    // than its low bits. Unreadable text gives 0 too, so callers cannot tell it from a unit
    // without flags.
    const std::vector<Case> cases = {
        {"0x511", 1297},      {"0x00000511", 1297}, {"0X40", 64},         {"0x0x10", 16},
        {"511", 1297},        {"0x+a", 10},         {"0xFfFfFfFf", -1},   {"0x80000000", INT32_MIN},
        {"", 0},              {"0xZZ", 0},          {"0x", 0},            {"0x+", 0},
        {"0x100000000", 0},   {"0X0x10", 0},        {"-0x1", 0},          {"0x-1", 0},
        {"0x 1", 0},          {"0x0000000000000001", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_unit_flags(c.text), c.flags) << c.text;
}

}  // namespace
}  // namespace brimvale::combat
