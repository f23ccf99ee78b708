/*
 * Checks how a release manifest is parsed, validated and fetched, down to the exact error text.
 * Small builders assemble the JSON around a file name with the current platform's suffix, and each
 * test then spoils or varies one part. Parsing takes the origin as an argument and holds the file
 * addresses against it, so a body served by the local download area must carry that area's origin.
 * A fetch has three outcomes: an error, a manifest, or an empty optional when there is no release.
 */
#include "update/manifest.h"
#include "update/platform_names.h"

#include "download_area.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvale::update {
namespace {

constexpr std::string_view k_origin = "https://svc.example";
// Validation looks at the form, 64 lowercase hex characters, so any such text will do where no
// file is downloaded.
const std::string k_sha(64, 'a');

std::string package_name() { return fmt::format("brimvale-0.5.0{}", k_platform_names.package_suffix); }

// The texts go in unescaped, so a caller who wants a control character passes its JSON escape,
// such as `\\r` in the C++ literal. The size is a string put in without quotes, which makes it a
// JSON number.
std::string file_json(const std::string& name, const std::string& url, const std::string& size = "1000",
                      const std::string& sha = k_sha) {
    return fmt::format(R"({{"name":"{}","url":"{}","size":{},"sha256":"{}"}})", name, url, size, sha);
}

// Its address is fixed to k_origin, so it passes only when the manifest is parsed against that
// origin.
std::string good_file() {
    return file_json(package_name(), fmt::format("{}/downloads/0.5.0/{}", k_origin, package_name()));
}

// `files` is the inside of the array: empty text gives `[]`, and several entries are joined with
// commas by the caller.
std::string manifest_json(const std::string& version, const std::string& files) {
    return fmt::format(R"({{"version":"{}","files":[{}]}})", version, files);
}

TEST(ParseManifest, ReadsAndNormalises) {
    // The escapes in the raw string are decoded by the JSON parser, not by C++. The hash is given
    // in capitals with a space before and a tab after it, and the unknown field `extra` has to be
    // skipped.
    const std::string body = fmt::format(
        R"({{"version":"0.5.0","date":"2026-12-01","notes":"a\tb\r\nc\u0007d\u0085e","virustotalUrl":"https://scan","extra":[1,{{}}],
            "files":[{}]}})",
        file_json(package_name(), fmt::format("{}/downloads/0.5.0/{}", k_origin, package_name()), "1000",
                  fmt::format(" {}\\t", std::string(64, 'A'))));
    const auto manifest = parse_manifest(body, k_origin);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->version, "0.5.0");
    EXPECT_EQ(manifest->date, "2026-12-01");
    // The tab, the carriage return, U+0007 and U+0085 are dropped, and the line feed is the only
    // control character kept.
    EXPECT_EQ(manifest->notes, "ab\ncde");
    EXPECT_EQ(manifest->virustotal_url, "https://scan");
    ASSERT_EQ(manifest->files.size(), 1U);
    EXPECT_EQ(manifest->files[0].sha256, std::string(64, 'a'));
    EXPECT_EQ(manifest->files[0].size, 1000U);
}

TEST(ParseManifest, ReadsTheArrayFormAndDefaults) {
    const auto url = fmt::format("{}/downloads/0.5.0/{}", k_origin, package_name());
    // Fields may also come by position, in the manifest and in each file entry, where the order is
    // name, address, size and hash.
    const std::string body = fmt::format(R"(["0.5.0","","","",[["{}","{}",5,"{}"]]])", package_name(), url, k_sha);
    const auto manifest = parse_manifest(body, k_origin);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->files[0].url, url);

    // Date, notes and the scan address are left out here and become empty strings. Version and
    // files have no such default.
    const auto minimal = parse_manifest(manifest_json("0.5.0", good_file()), k_origin);
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_EQ(minimal->date, "");
    EXPECT_EQ(minimal->notes, "");
    EXPECT_EQ(minimal->virustotal_url, "");
}

TEST(ParseManifest, RefusesEveryBrokenRule) {
    const std::string suffix(k_platform_names.package_suffix);
    const auto under = [](const std::string& rest) { return fmt::format("{}/downloads/{}", k_origin, rest); };
    // A well-formed name without this platform's suffix. A valid entry with it fails only for want
    // of a platform file, while a broken one reports its own fault, which shows that entries are
    // validated before the platform's file is looked for.
    const std::string other = "brimvale-0.5.0-other.zip";
    struct Case {
        std::string body;
        std::string error;
    };
    // When the text ends too early or a field is missing, the column is one past the last
    // character: `{"files":[]}` has 12 characters and gives column 13. `["0.5.0"]` reports length
    // 4, not 1, because the three optional texts are filled in and the files are the first element
    // that cannot be. The size 209715201 is 200 MiB plus one byte. Names are refused for a leading
    // dot, a space, no characters or 129 of them.
    const std::vector<Case> cases = {
        {R"({"files":[]})", "latest.json: missing field `version` at line 1 column 13"},
        {R"({"version":"0.5.0"})", "latest.json: missing field `files` at line 1 column 20"},
        {R"({"version":"0.5.0","version":"0.6.0","files":[]})",
         "latest.json: duplicate field `version` at line 1 column 30"},
        {R"({"version":5,"files":[]})", "latest.json: invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"version":"0.5.0","files":[{"name":"a","name":"b"}]})",
         "latest.json: duplicate field `name` at line 1 column 48"},
        {R"({"version":"0.5.0","files":{}})", "latest.json: invalid type: map, expected a sequence at line 1 column 30"},
        {R"(["0.5.0"])", "latest.json: invalid length 4, expected struct Manifest with 5 elements at line 1 column 10"},
        {"{\"version\":\"0.5.0\",\"files\":[" + file_json("a", "b").substr(0, 30), "latest.json: EOF while parsing an object at line 1 column 59"},
        {manifest_json("0.5.0/x", good_file()), "bad version 0.5.0/x"},
        {manifest_json("0.5.0+a/b", good_file()), "bad version 0.5.0+a/b"},
        {manifest_json("0.5.0+a\\\\b", good_file()), "bad version 0.5.0+a\\b"},
        {manifest_json(" 0.5.0", good_file()), "bad version  0.5.0"},
        {manifest_json("five", good_file()), "bad version five"},
        {manifest_json("0.5.0", ""), "no files"},
        {manifest_json("0.5.0", file_json(other, under(other))), fmt::format("no *{} file", suffix)},
        {manifest_json("0.5.0", file_json("brimvale-0.5.0-Windows.zip", under("brimvale-0.5.0-Windows.zip")) + "," +
                                    file_json("brimvale-0.5.0-Linux.zip", under("brimvale-0.5.0-Linux.zip"))),
         fmt::format("no *{} file", suffix)},
        {manifest_json("0.5.0", file_json(".hidden", under(".hidden"))), "bad file name .hidden"},
        {manifest_json("0.5.0", file_json("a b", under("a b"))), "bad file name a b"},
        {manifest_json("0.5.0", file_json(std::string(129, 'a'), under(std::string(129, 'a')))),
         fmt::format("bad file name {}", std::string(129, 'a'))},
        {manifest_json("0.5.0", file_json("", under(""))), "bad file name "},
        {manifest_json("0.5.0", file_json(other, "https://other.example/downloads/" + other)),
         fmt::format("{0}: url https://other.example/downloads/{0} is not under https://svc.example/downloads/", other)},
        {manifest_json("0.5.0", file_json(other, "https://SVC.example/downloads/" + other)),
         fmt::format("{0}: url https://SVC.example/downloads/{0} is not under https://svc.example/downloads/", other)},
        {manifest_json("0.5.0", file_json(other, under("x//" + other))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under("x//" + other))},
        {manifest_json("0.5.0", file_json(other, under("../" + other))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under("../" + other))},
        {manifest_json("0.5.0", file_json(other, under("./" + other))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under("./" + other))},
        {manifest_json("0.5.0", file_json(other, under(other + "?x=/" + other))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under(other + "?x=/" + other))},
        {manifest_json("0.5.0", file_json(other, under("#/" + other))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under("#/" + other))},
        {manifest_json("0.5.0", file_json(other, under("elsewhere.zip"))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under("elsewhere.zip"))},
        // Control characters in the address are refused as well.
        {manifest_json("0.5.0", file_json(other, under("a\\r\\nX/" + other))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under("a\r\nX/" + other))},
        {manifest_json("0.5.0", file_json(other, under("a\\u007f/" + other))),
         fmt::format("{0}: url {1} is not under https://svc.example/downloads/", other, under("a\x7f/" + other))},
        {manifest_json("0.5.0", file_json(other, under(other), "0")), fmt::format("{}: implausible size 0", other)},
        {manifest_json("0.5.0", file_json(other, under(other), "209715201")),
         fmt::format("{}: implausible size 209715201", other)},
        {manifest_json("0.5.0", file_json(other, under(other), "1", std::string(63, 'a'))),
         fmt::format("{}: sha256 must be 64 lowercase hex characters", other)},
        {manifest_json("0.5.0", file_json(other, under(other), "1", std::string(65, 'a'))),
         fmt::format("{}: sha256 must be 64 lowercase hex characters", other)},
        {manifest_json("0.5.0", file_json(other, under(other), "1", std::string(64, 'g'))),
         fmt::format("{}: sha256 must be 64 lowercase hex characters", other)},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_manifest(c.body, k_origin);
        // An assertion, because error() may be read only when there is no value. The first body
        // wrongly accepted therefore ends the test.
        ASSERT_FALSE(manifest.has_value()) << c.body;
        EXPECT_EQ(manifest.error(), c.error) << c.body;
    }
}

// Calls the validator directly, without JSON. The largest size passes, and the address needs no
// version folder between `downloads/` and the name.
TEST(ValidateFileEntry, SizeLimitIsInclusive) {
    const auto name = package_name();
    FileEntry entry{name, fmt::format("{}/downloads/{}", k_origin, name), k_max_file_size, k_sha};
    EXPECT_TRUE(validate_file_entry(entry, k_origin).has_value());
}

TEST(UrlIsUnderDownloads, Cases) {
    // Something has to follow `/downloads/`, and the last part must not be empty. The origin and
    // the slash after `downloads` are matched in full, so a longer host name or `downloadsx` does
    // not pass as the same place.
    EXPECT_TRUE(url_is_under_downloads("https://svc.example/downloads/a/b.zip", k_origin));
    EXPECT_FALSE(url_is_under_downloads("https://svc.example/downloads/", k_origin));
    EXPECT_FALSE(url_is_under_downloads("https://svc.example/downloads/a/", k_origin));
    EXPECT_FALSE(url_is_under_downloads("https://svc.example/downloadsx/a", k_origin));
    EXPECT_FALSE(url_is_under_downloads("https://svc.example.evil/downloads/a", k_origin));
    // Each of these holds one character that is refused anywhere in the path. Refusing the percent
    // sign also means that `%2e` cannot stand in for a dot.
    for (const char* bad : {"a b", "a%2e", "a@b", "a\\b", "a\tb", "a\x01"}) {
        EXPECT_FALSE(url_is_under_downloads(fmt::format("https://svc.example/downloads/{}", bad), k_origin)) << bad;
    }
}

TEST(CleanNotes, KeepsLineFeedsAndTheFirst4000Characters) {
    // The literal is split after `\x7f` because a hex escape takes every hex digit that follows,
    // and `e` is one. U+00A0 is no control character, so it stays.
    EXPECT_EQ(clean_notes("a\tb\rc\nd\x7f" "e\u0085f\u00a0g"), "abc\nde" "f\u00a0g");
    std::string long_notes;
    std::string expected;
    // Each round adds a tab, which is dropped, and one character of two bytes in UTF-8. The
    // expected 4000 characters come out only if cleaning precedes the cut and characters are
    // counted: cutting first, or counting bytes, would leave 2000.
    for (int i = 0; i < 5000; ++i) {
        long_notes += "\t\u00e9";
        if (i < 4000) {
            expected += "\u00e9";
        }
    }
    EXPECT_EQ(clean_notes(long_notes), expected);
}

// Every test gets its own download area, so answers set by one are not seen by another.
class FetchManifest : public ::testing::Test {
protected:
    testing::DownloadArea area;
};

// Nothing has been set, so the area answers 404. That is a success holding an empty optional,
// which is why the outer and the inner result are checked separately.
TEST_F(FetchManifest, NoReleaseOn404) {
    const auto result = fetch_manifest(area.origin());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->has_value());
}

// Only 404 means that there is no release. Other error statuses, even 403 with an empty body,
// become errors, and the body text is not passed on.
TEST_F(FetchManifest, ErrorStatuses) {
    area.set("/downloads/latest.json", 500, "oops");
    EXPECT_EQ(fetch_manifest(area.origin()).error(), "latest.json: HTTP 500");
    area.set("/downloads/latest.json", 403, "");
    EXPECT_EQ(fetch_manifest(area.origin()).error(), "latest.json: HTTP 403");
}

TEST_F(FetchManifest, ReadsAValidManifest) {
    // Built from the area's origin, because the fetched manifest is checked against the origin it
    // came from. An entry from good_file() would be refused here.
    const auto url = fmt::format("{}/downloads/0.5.0/{}", area.origin(), package_name());
    area.set("/downloads/latest.json", 200, manifest_json("0.5.0", file_json(package_name(), url)));
    const auto result = fetch_manifest(area.origin());
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->files.at(0).url, url);
}

TEST_F(FetchManifest, ARedirectIsNotFollowed) {
    // The redirect has an empty body, and that body is what gets parsed. Hence the error is the
    // parser's, at column 1, and not an HTTP status.
    area.set("/downloads/latest.json", 302, "", area.origin() + "/downloads/real.json");
    area.set("/downloads/real.json", 200, manifest_json("0.5.0", good_file()));
    const auto result = fetch_manifest(area.origin());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "latest.json: EOF while parsing a value at line 1 column 1");
    // The target would answer if asked, so zero hits shows that no request went there.
    EXPECT_EQ(area.hits("/downloads/real.json"), 0U);
}

TEST_F(FetchManifest, ABodyPast256KiBIsCut) {
    const auto url = fmt::format("{}/downloads/0.5.0/{}", area.origin(), package_name());
    std::string body = fmt::format(R"({{"version":"0.5.0","files":[{}],"pad":")", file_json(package_name(), url));
    // Pads the body to exactly 300 KiB, the 2 standing for the closing quote and brace. The file
    // entry comes before the padding, so the whole body would be valid. Cut at 262144 bytes, it
    // ends inside the padding string, and the error names the next column, 262145.
    body += std::string(300 * 1024 - body.size() - 2, 'x') + "\"}";
    area.set("/downloads/latest.json", 200, body);
    const auto result = fetch_manifest(area.origin());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "latest.json: EOF while parsing a string at line 1 column 262145");
}

TEST_F(FetchManifest, TransportFailure) {
    // Nothing is expected to listen on this local port. The rest of the message depends on the
    // system, so only its prefix is compared.
    const auto result = fetch_manifest("http://127.0.0.1:1");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("latest.json: ")) << result.error();
}

}  // namespace
}  // namespace brimvale::update
