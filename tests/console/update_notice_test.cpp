/*
 * Tests how the program learns of a newer release: parsing versions, wording the notice, caching
 * the last answer and reporting through cmd_update. The cache tests write a record to
 * update-check.json, call cached_latest_version() with a fixed time and count the requests at a
 * fake service to see whether the record was used or the service asked. A record counts for less
 * than a day and for its own origin only, and a failed check is recorded like an answer. The
 * running version is 0.4.0 throughout.
 */
#include "console/update_notice.h"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "companion/context.h"
#include "companion/output.h"
#include "console/update_command.h"
#include "fake-service/fake_service.h"
#include "temp_dir.h"
#include "update/platform_names.h"

namespace brimvale::console {

using namespace companion;

namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Parts = std::array<std::uint64_t, 3>;

// Passed in as the current time, so that the age of a record is exact to the second.
constexpr std::uint64_t k_now = 1'800'000'000;

TEST(UpdateNotice, VersionParts) {
    struct Case {
        std::string text;
        std::optional<Parts> parts;
    };
    // One to three numbers count and missing ones are 0, so "1.2" is 1.2.0; spaces around, leading
    // v's and a suffix after '-' or '+' are dropped. A number may go up to 2^64 - 1, and one more
    // is refused. The limit of 32 bytes includes the suffix, although that does not change the
    // parts.
    const Case cases[] = {
        {" v1.2.3-beta ", Parts{1, 2, 3}},
        {"1.2", Parts{1, 2, 0}},
        {"2", Parts{2, 0, 0}},
        {"1.2.3+build.5", Parts{1, 2, 3}},
        {"vv007.01", Parts{7, 1, 0}},
        {"18446744073709551615", Parts{18446744073709551615ULL, 0, 0}},
        {"18446744073709551616", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..2", std::nullopt},
        {"1.", std::nullopt},
        {"1.x", std::nullopt},
        {"+1", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"1.2.3-" + std::string(26, 'a'), Parts{1, 2, 3}},  // 32 bytes
        {"1.2.3-" + std::string(27, 'a'), std::nullopt},    // 33 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(version_parts(c.text), c.parts) << '"' << c.text << '"';
}

TEST(UpdateNotice, TextAndCacheRecord) {
    EXPECT_EQ(format_update_notice({"0.5.0", "https://brimvale.app/download"}),
              "Update available: v0.5.0 (you have v0.4.0). Download it at https://brimvale.app/download");
    // The service's version cannot steer the terminal, C1 controls (CSI is U+009B) included.
    for (const auto& [version, shown] : {std::pair{"0.5.0-\x1b[2J", "0.5.0-\uFFFD[2J"},
                                         std::pair{"0.5.0-\u009b2J", "0.5.0-\uFFFD2J"},
                                         std::pair{"0.5.0-\n\rerror: x", "0.5.0-\uFFFD\uFFFDerror: x"}}) {
        EXPECT_EQ(format_update_notice({version, "https://brimvale.app/download"}),
                  fmt::format("Update available: v{} (you have v0.4.0). Download it at https://brimvale.app/download",
                              shown));
    }
    // The quotation mark in the version has to be escaped in the JSON and come back unchanged when
    // the record is read below.
    const UpdateCheckCache cache{"http://127.0.0.1:80", 17, "0.5.\"1"};
    EXPECT_EQ(update_check_cache_json(cache), R"({"origin":"http://127.0.0.1:80","checked_at":17,"latest":"0.5.\"1"})");
    EXPECT_EQ(update_check_cache_json({"o", 0, std::nullopt}), R"({"origin":"o","checked_at":0,"latest":null})");

    TempDir dir;
    const fs::path path = dir.path() / "update-check.json";
    // An empty file, a wrong type, a negative time, a missing "latest" and a number in its place
    // all read as no record. "No version" must be written as an explicit null.
    for (const std::string_view bad : {"", "[]", R"({"origin":"o","checked_at":-1,"latest":null})",
                                       R"({"origin":"o","checked_at":1})", R"({"origin":"o","checked_at":1,"latest":2})"}) {
        ASSERT_TRUE(base::write_file_atomic(path, bad).has_value());
        EXPECT_EQ(read_update_check_cache(path), std::nullopt) << bad;
    }
    ASSERT_TRUE(base::write_file_atomic(path, update_check_cache_json(cache)).has_value());
    EXPECT_EQ(read_update_check_cache(path), cache);
}

class NoticeCache : public ::testing::Test {
protected:
    NoticeCache() {
        auto started = fake::FakeService::start();
        if (!started) throw std::runtime_error(started.error());
        service = std::move(*started);
    }
    // ASSERT_TRUE returns from the function it stands in, so it needs a void helper and ends only
    // the helper, not the test.
    void write_cache(const UpdateCheckCache& cache) const {
        ASSERT_TRUE(base::write_file_atomic(path, update_check_cache_json(cache)).has_value());
    }
    // Tells a result from the cache, which leaves the count alone, from one that was asked for.
    [[nodiscard]] std::size_t asked() const { return service->requests_to("/downloads/latest.json").size(); }
    void publish(std::string_view version) const {
        // Doubled braces are fmt's escape for single ones: 0.9.0 gives {"version":"0.9.0"}.
        service->set_download("latest.json", fmt::format(R"({{"version":"{}"}})", version));
    }

    std::unique_ptr<fake::FakeService> service;
    TempDir dir;
    // Uses `dir`, so it has to be declared after it.
    fs::path path = dir.path() / "update-check.json";
};

TEST_F(NoticeCache, AFreshAnswerOfTheSameOriginIsUsedWithoutAsking) {
    // Newer than the cached versions below, so asking the service by mistake would change the
    // results.
    publish("0.9.0");
    const std::string origin = service->origin();
    struct Case {
        std::optional<std::string> latest;
        std::optional<NewerVersion> newer;
    };
    // Versions are compared by their numbers: "v0.5" is 0.5.0 and newer than 0.4.0, while 0.3.9 is
    // not. The text comes back as it was cached, with its v or control characters.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"0.4.0", std::nullopt},
        {"0.3.9", std::nullopt},
        {"0.4.1", NewerVersion{"0.4.1", origin + "/download"}},
        {"v0.5", NewerVersion{"v0.5", origin + "/download"}},
        // Newer all the same: the notice shows them through the terminal filter.
        {"0.5.0-\x1b[2J", NewerVersion{"0.5.0-\x1b[2J", origin + "/download"}},
        {"0.5.0-\u009b2J", NewerVersion{"0.5.0-\u009b2J", origin + "/download"}},
        {"0.5.0\t", NewerVersion{"0.5.0\t", origin + "/download"}},
    };
    for (const auto& c : cases) {
        write_cache({origin, k_now - 3600, c.latest});
        EXPECT_EQ(cached_latest_version(path, origin, "0.4.0", k_now), c.newer) << c.latest.value_or("null");
    }
    // One second short of a day is the oldest age that still counts; the next test shows that
    // 86400 s does not.
    write_cache({origin, k_now - 86399, std::nullopt});
    EXPECT_EQ(cached_latest_version(path, origin, "0.4.0", k_now), std::nullopt);
    EXPECT_EQ(asked(), 0U);
    // Using a record does not renew its time, so it still runs out a day after the check.
    EXPECT_EQ(read_update_check_cache(path), (UpdateCheckCache{origin, k_now - 86399, std::nullopt}));
}

TEST_F(NoticeCache, AStaleFutureOrForeignAnswerIsAskedAgainAndRewritten) {
    publish("0.5.0");
    const std::string origin = service->origin();
    // In order: exactly a day old, dated one second ahead, from another origin, and from an origin
    // that differs by a slash only, as origins are compared as text.
    const UpdateCheckCache stale[] = {
        {origin, k_now - 86400, std::nullopt},
        {origin, k_now + 1, std::nullopt},
        {"https://brimvale.app", k_now, std::nullopt},
        {origin + "/", k_now, std::nullopt},
    };
    std::size_t expected_asks = 0;
    for (const auto& cache : stale) {
        write_cache(cache);
        EXPECT_EQ(cached_latest_version(path, origin, "0.4.0", k_now), (NewerVersion{"0.5.0", origin + "/download"}))
            << cache.origin << " " << cache.checked_at;
        // Each stale record costs exactly one more request.
        EXPECT_EQ(asked(), ++expected_asks);
        // The new record carries the asked origin and the current time, whatever the old one held.
        EXPECT_EQ(read_update_check_cache(path), (UpdateCheckCache{origin, k_now, "0.5.0"}));
    }
    const auto request = service->requests_to("/downloads/latest.json").back();
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("user-agent"), "BrimvaleCompanion/0.4.0");
}

TEST_F(NoticeCache, AFailedCheckIsRememberedForADay) {
    const std::string origin = service->origin();
    // Nothing published: the download area answers 404.
    EXPECT_EQ(cached_latest_version(path, origin, "0.4.0", k_now), std::nullopt);
    // The failure is kept as a null version with the time of the check, which holds back the next
    // request.
    EXPECT_EQ(read_update_check_cache(path), (UpdateCheckCache{origin, k_now, std::nullopt}));
    publish("0.5.0");
    // 0.5.0 is published by now but stays unseen, because the remembered failure is one second
    // short of a day old.
    EXPECT_EQ(cached_latest_version(path, origin, "0.4.0", k_now + 86399), std::nullopt);
    EXPECT_EQ(asked(), 1U);
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, fmt::format(R"({{"origin":"{}","checked_at":{},"latest":null}})", origin, k_now));
}

TEST_F(NoticeCache, OnlyAReadableVersionTextCounts) {
    const std::string origin = service->origin();
    struct Case {
        std::string body;
        std::optional<std::string> version;
    };
    // A reply that is valid JSON without a usable version is a success with no value. The first
    // case shows that the text is returned untrimmed, although its spaces are ignored when it is
    // parsed.
    const Case cases[] = {
        {R"({"version":" v0.5.0-rc.1 "})", " v0.5.0-rc.1 "},
        {R"({"version":5})", std::nullopt},
        {R"({"name":"0.5.0"})", std::nullopt},
        {R"(["0.5.0"])", std::nullopt},
        {R"({"version":"0.5.x"})", std::nullopt},
    };
    for (const auto& c : cases) {
        service->set_download("latest.json", c.body);
        const auto got = fetch_latest_version(origin);
        ASSERT_TRUE(got.has_value()) << c.body << ": " << got.error();
        EXPECT_EQ(*got, c.version) << c.body;
    }
    // Broken JSON and a server that cannot be reached are errors, unlike the replies above.
    service->set_download("latest.json", "{");
    EXPECT_FALSE(fetch_latest_version(origin).has_value());
    EXPECT_FALSE(fetch_latest_version("http://127.0.0.1:1").has_value());
}

std::string manifest_for(std::string_view version, std::string_view origin, std::string_view date,
                         std::string_view notes) {
    // Date and notes go into the JSON as they are, so callers pass line feeds and control
    // characters as JSON escapes. The package suffix is that of the system the test runs on, so
    // the release has a file for it.
    return fmt::format(
        R"({{"version":"{0}","date":"{3}","notes":"{4}","files":[{{"name":"brimvale-{0}{5}",)"
        R"("url":"{1}/downloads/brimvale-{0}{5}","size":10,"sha256":"{2}"}}]}})",
        version, origin, std::string(64, 'a'), date, notes, update::k_platform_names.package_suffix);
}

TEST_F(NoticeCache, UpdateCheckReportsTheNewerRelease) {
    auto context = open_app_context({.config_dir = dir.path(), .url = service->origin()},
                                    std::make_shared<platform::MemoryCredentialStore>());
    ASSERT_TRUE(context.has_value()) << context.error();
    struct Case {
        std::string manifest;
        std::string out;
    };
    const std::string run_line = "Run `brimvale-companion update` to install it (or use Brimvale.exe).\n";
    // The empty manifest stands first because a download, once set, stays: nothing is published at
    // that point, and the program calls itself up to date. An empty date is shown as "recently",
    // and empty notes leave out their paragraph.
    const Case cases[] = {
        {"", "Brimvale Companion v0.4.0 is up to date.\n"},
        {manifest_for("0.4.0", service->origin(), "2026-12-01", "same"), "Brimvale Companion v0.4.0 is up to date.\n"},
        {manifest_for("0.5.0", service->origin(), "", ""),
         "Update available: v0.5.0 (you have v0.4.0), released recently.\n" + run_line},
        // A date that would clear the terminal is shown harmless.
        {manifest_for("0.5.0", service->origin(), "\\u001b[2J\\u009b1m", ""),
         "Update available: v0.5.0 (you have v0.4.0), released \uFFFD[2J\uFFFD1m.\n" + run_line},
        {manifest_for("0.5.0", service->origin(), "2026-12-01", "Faster uploads.\\nFewer bugs."),
         "Update available: v0.5.0 (you have v0.4.0), released 2026-12-01.\n\nFaster uploads.\nFewer bugs.\n\n" +
             run_line},
    };
    for (const auto& c : cases) {
        if (!c.manifest.empty()) service->set_download("latest.json", c.manifest);
        MemoryOutput output;
        // The `true` asks for the report only; nothing is installed.
        const auto checked = cmd_update(*context, output, true);
        ASSERT_TRUE(checked.has_value()) << checked.error();
        EXPECT_EQ(output.out_text(), c.out);
        EXPECT_EQ(output.err_text(), "");
    }
    std::ifstream log(dir.path() / "app.log");
    std::string line;
    // Reads the first line only, which belongs to the first case; the text up to its first space
    // is cut off before the comparison.
    std::getline(log, line);
    EXPECT_EQ(line.substr(line.find(' ') + 1), "[update] update check (v0.4.0) against " + service->origin());
}

}  // namespace
}  // namespace brimvale::console
