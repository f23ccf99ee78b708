/*
 * Checks version parsing and ordering with literal texts and their expected results. The ordering
 * tests parse both texts before comparing them, so they use only texts that the parser accepts.
 * The last two tests call functions that take the texts directly and answer false when one of them
 * is no version.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvale::update {
namespace {

// The numbers and `pre` are compared only when `parses` is true, so a rejected row can stop after
// `false` and leave the defaults.
struct ParseCase {
    std::string text;
    bool parses;
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre = {};
};

TEST(ParseVersion, FollowsTheStrictGrammar) {
    // Rows in pairs mark the limits: the text with 58 letters is 6 + 58 = 64 characters long and
    // parses, the one with 59 does not; 18446744073709551615 is the largest 64-bit number, and one
    // more is rejected. A leading zero is refused in the three numbers but kept in a pre-release
    // identifier.
    const std::vector<ParseCase> cases = {
        {"v1.2.3", true, 1, 2, 3},
        {"  1.2.3\t", true, 1, 2, 3},
        {"\u00a01.2.3\u2003", true, 1, 2, 3},
        {"1.2.3+build.7", true, 1, 2, 3},
        {"1.2.3+any/thing\\", true, 1, 2, 3},
        {"V1.2.3", false},
        {"vv1.2.3", false},
        {"1.2", false},
        {"1.2.3.4", false},
        {"01.2.3", false},
        {"1.02.3", false},
        {"1.2.x", false},
        {"1..3", false},
        {"", false},
        {"   ", false},
        {"1.2.3-" + std::string(58, 'a'), true, 1, 2, 3, {std::string(58, 'a')}},
        {"1.2.3-" + std::string(59, 'a'), false},
        {"18446744073709551616.0.0", false},
        {"18446744073709551615.0.0", true, 18446744073709551615ULL, 0, 0},
        {"+1.2.3", false},
        {"1.2.3-", false},
        {"1.2.3-a..b", false},
        {"1.2.3-rc_1", false},
        {"1.2.3-01", true, 1, 2, 3, {"01"}},
        {"1.2.3-+x", false},
        {"0.0.0-rc.1-x.Y", true, 0, 0, 0, {"rc", "1-x", "Y"}},
    };
    for (const auto& c : cases) {
        const auto version = parse_version(c.text);
        ASSERT_EQ(version.has_value(), c.parses) << c.text;
        if (!version) {
            continue;
        }
        EXPECT_EQ(version->major, c.major) << c.text;
        EXPECT_EQ(version->minor, c.minor) << c.text;
        EXPECT_EQ(version->patch, c.patch) << c.text;
        EXPECT_EQ(version->pre, c.pre) << c.text;
    }
}

// Both texts must parse, since the results are dereferenced unchecked.
Ordering compare(const char* a, const char* b) { return compare_versions(*parse_version(a), *parse_version(b)); }

TEST(CompareVersions, FollowsTheSemverPrecedenceChain) {
    // Strictly ascending, since the loops derive the expected result from the positions alone.
    // "beta.2" before "beta.11" needs a numeric comparison: as text, "11" would come first.
    const std::vector<const char*> chain = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                            "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
                                            "1.0.1", "1.1.0", "2.0.0"};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        for (std::size_t j = 0; j < chain.size(); ++j) {
            const auto expected = i < j ? Ordering::Less : i == j ? Ordering::Equal : Ordering::Greater;
            EXPECT_EQ(compare(chain[i], chain[j]), expected) << chain[i] << " vs " << chain[j];
        }
    }
}

TEST(CompareVersions, EdgeCases) {
    EXPECT_EQ(compare("1.0.0+a", "1.0.0+b"), Ordering::Equal);
    // Too large for 64 bits: compared as text, above every numeric identifier.
    EXPECT_EQ(compare("1.0.0-18446744073709551616", "1.0.0-18446744073709551615"), Ordering::Greater);
    // Neither fits 64 bits, so the text decides: '1' sorts before '9'.
    EXPECT_EQ(compare("1.0.0-18446744073709551616", "1.0.0-99999999999999999999"), Ordering::Less);
    EXPECT_EQ(compare("1.0.0-01", "1.0.0-1"), Ordering::Equal);
    EXPECT_EQ(compare("1.0.0-10", "1.0.0-9"), Ordering::Greater);
    // Letter case counts: 'a' is 0x61 and 'B' is 0x42.
    EXPECT_EQ(compare("1.0.0-a", "1.0.0-B"), Ordering::Greater);
    EXPECT_EQ(compare("10.0.0", "9.99.99"), Ordering::Greater);
}

TEST(IsNewer, AgainstTheRunningVersion) {
    EXPECT_TRUE(is_newer("0.5.0", "0.4.0"));
    EXPECT_TRUE(is_newer("v0.4.1", "0.4.0"));
    EXPECT_FALSE(is_newer("0.4.0", "0.4.0"));
    EXPECT_FALSE(is_newer("0.4.0-rc.1", "0.4.0"));
    EXPECT_FALSE(is_newer("0.3.9", "0.4.0"));
    // A text that does not parse, on either side, never counts as an update.
    EXPECT_FALSE(is_newer("later", "0.4.0"));
    EXPECT_FALSE(is_newer("0.5.0", "unknown"));
}

TEST(SameVersion, IgnoresThePrefixAndBuildMetadata) {
    EXPECT_TRUE(same_version("v0.5.0", "0.5.0"));
    EXPECT_TRUE(same_version("0.5.0+b1", "0.5.0"));
    EXPECT_FALSE(same_version("0.5.0-rc.1", "0.5.0"));
    // Identical texts are not enough: both must be versions.
    EXPECT_FALSE(same_version("bad", "bad"));
}

}  // namespace
}  // namespace brimvale::update
