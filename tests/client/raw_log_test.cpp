/*
 * Drives the raw log upload against a fake service, then compares the outcome's text and the
 * requests the service recorded. A full upload takes three requests: a POST asking for a storage
 * URL, a PUT of the bytes to that URL, and a second POST to the first path reporting them as
 * uploaded. The fixture tests queue canned replies to end that exchange at a chosen step, and the
 * request count shows where it ended. The last test needs no service: it calls the URL check
 * directly with an origin and candidate URLs.
 */
#include "client/raw_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "service_fixture.h"

namespace brimvale::client {
namespace {

using fake::Reply;

constexpr std::string_view k_url_path = "/api/companion/raw-log-url";

class RawLogTest : public SignedInServiceTest {
protected:
    // The hash is taken from the same bytes that are sent, so the size and sha256 in the request
    // agree. The token is the one `SignedInServiceTest` registers before each test.
    [[nodiscard]] std::expected<RawLogOutcome, ClientError> upload(std::string_view bytes) const {
        return upload_raw_log(*api, "tok", "pull-1", bytes, base::sha256_hex(bytes));
    }
    // The URL lies under the fake service's own origin, so it passes the trust check and the PUT
    // comes back to this service. `extra` is pasted in just before the closing brace, so it must
    // be empty or begin with a comma.
    [[nodiscard]] Reply storage_reply(std::string_view extra = "") const {
        return Reply::json(201, fmt::format(R"({{"url":"{}/storage/s1?sig=abc"{}}})", service->origin(), extra));
    }
};

TEST_F(RawLogTest, BuiltInFlowUploadsConfirmsAndThenKnowsTheLog) {
    // The space after `\x8b` matters: a hex escape takes as many hex digits as follow, and the "c"
    // of "compressed" is one.
    const std::string gz = "\x1f\x8b compressed bytes";
    const auto first = upload(gz);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    EXPECT_EQ(first->to_string(), "Uploaded");

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string sha = base::sha256_hex(gz);
    EXPECT_EQ(requests[0].path, k_url_path);
    // The body is compared as text, so key order and the lack of spaces are part of what is
    // checked.
    EXPECT_EQ(requests[0].body, fmt::format(R"({{"bytes":{},"pullId":"pull-1","sha256":"{}"}})", gz.size(), sha));
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].path, "/storage/rl-1");
    EXPECT_EQ(requests[1].body, gz);
    EXPECT_EQ(requests[1].header("content-type"), "application/gzip");
    // The bearer token is for the service, so the request to storage has to go without it.
    EXPECT_EQ(requests[1].header_count("authorization"), 0u);
    // The count would reveal a second Content-Length, which reading one value might hide.
    EXPECT_EQ(requests[1].header_count("content-length"), 1u);
    EXPECT_EQ(requests[1].header("content-length"), std::to_string(gz.size()));
    EXPECT_EQ(requests[2].path, k_url_path);
    EXPECT_EQ(requests[2].body,
              fmt::format(R"({{"bytes":{},"pullId":"pull-1","sha256":"{}","uploaded":true}})", gz.size(), sha));
    ASSERT_EQ(service->raw_logs().size(), 1u);
    EXPECT_TRUE(service->raw_logs()[0].confirmed);

    // The same bytes give the same hash, and the service now holds that log as confirmed.
    const auto again = upload(gz);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->to_string(), "Unchanged");
}

TEST_F(RawLogTest, ServiceAnswersMapToOutcomes) {
    // A 200 counts as unchanged by its flag; without it the outcome is a rejection naming the
    // status and the error code, or "unknown" if the body gives none. A 201 needs a string `url`
    // that passes the trust check. For 403 and 413 the error code picks between two outcomes, and
    // a 429 without Retry-After waits 60.
    const std::pair<Reply, std::string_view> cases[] = {
        {Reply::json(200, R"({"unchanged":true})"), "Unchanged"},
        {Reply::json(200, "{}"), R"(Rejected("200 unknown"))"},
        {Reply::json(200, R"({"error":"odd"})"), R"(Rejected("200 odd"))"},
        {Reply::json(201, R"({"headers":{}})"), R"(Rejected("no upload URL"))"},
        {Reply::json(201, R"({"url":5})"), R"(Rejected("no upload URL"))"},
        {Reply::json(201, R"({"url":"https://evil.example.com/x"})"), R"(Rejected("upload URL is not Brimvale storage"))"},
        {Reply::json(401, "{}"), "Unauthorized"},
        {Reply::json(403, R"({"error":"consent_required"})"), "ConsentRequired"},
        {Reply::json(403, R"({"error":"forbidden"})"), "Unauthorized"},
        {Reply::json(413, R"({"error":"monthly_quota"})"), "MonthlyQuota"},
        {Reply::json(413, "{}"), "TooLarge"},
        {Reply::empty(429), "RateLimited(60)"},
        {Reply::empty(429).with_header("Retry-After", "30"), "RateLimited(30)"},
        {Reply::text(500, "down"), R"(Rejected("500 unknown"))"},
        {Reply::json(409, R"({"error":"duplicate"})"), R"(Rejected("409 duplicate"))"},
    };
    for (const auto& [reply, expected] : cases) {
        // Starts the count afresh, so that the single request expected below belongs to this case.
        service->clear_requests();
        service->queue_reply("POST", std::string(k_url_path), reply);
        const auto outcome = upload("gz");
        ASSERT_TRUE(outcome.has_value()) << expected << ": " << outcome.error().to_string();
        EXPECT_EQ(outcome->to_string(), expected) << reply.body;
        // Nothing but the one request: no storage upload, no confirmation.
        EXPECT_EQ(service->requests().size(), 1u) << reply.body;
    }
}

TEST_F(RawLogTest, StorageStatusDecidesTheConfirmation) {
    // The last value is the number of requests: 2 when the exchange ends with the PUT, 3 when the
    // confirmation follows. For the 302 case, 2 also shows that the redirect is not followed.
    const std::tuple<Reply, std::string_view, std::size_t> cases[] = {
        {Reply::text(403, "<Error/>", "application/xml"), R"(Rejected("storage 403"))", 2},
        {Reply::empty(500), R"(Rejected("storage 500"))", 2},
        {Reply::empty(302).with_header("Location", "/elsewhere"), R"(Rejected("storage 302"))", 2},
        {Reply::empty(204), "Uploaded", 3},
        {Reply::empty(200), "Uploaded", 3},
    };
    for (const auto& [storage, expected, requests] : cases) {
        service->clear_requests();
        service->clear_replies();
        // The queued reply answers the first POST. The standing reply set below for the same path
        // is left for the confirmation, which is how one path gives a 201 and then a 500.
        service->queue_reply("POST", std::string(k_url_path), storage_reply());
        service->set_reply("PUT", "/storage/*", storage);
        // A failing confirmation changes nothing.
        service->set_reply("POST", std::string(k_url_path), Reply::text(500, "down"));
        const auto outcome = upload("gz");
        ASSERT_TRUE(outcome.has_value()) << expected;
        EXPECT_EQ(outcome->to_string(), expected);
        EXPECT_EQ(service->requests().size(), requests) << expected;
    }
}

TEST_F(RawLogTest, OnlyStringHeadersFromTheServiceReachStorage) {
    // The number under `x-count` is dropped and the two strings pass. Content-Length is a string
    // too, but the real length of the body, 12, must win over the 99 given here.
    service->queue_reply("POST", std::string(k_url_path),
                         storage_reply(R"(,"headers":{"x-meta":"a","x-count":5,"Content-Length":"99","x-b":"b"})"));
    service->set_reply("PUT", "/storage/*", Reply::empty(200));
    const auto outcome = upload("twelve bytes");
    ASSERT_TRUE(outcome.has_value());
    // Request 0 is the POST for the URL, so the PUT is at 1; `at` throws if it was not sent.
    const auto put = service->requests().at(1);
    EXPECT_EQ(put.path, "/storage/s1");
    EXPECT_EQ(put.query, "sig=abc");
    EXPECT_EQ(put.header("x-meta"), "a");
    EXPECT_EQ(put.header("x-b"), "b");
    EXPECT_EQ(put.header_count("x-count"), 0u);
    EXPECT_EQ(put.header_count("content-length"), 1u);
    EXPECT_EQ(put.header("content-length"), "12");
}

TEST_F(RawLogTest, SizeLimitIsCheckedBeforeSending) {
    const std::string limit(k_max_raw_log_bytes, 'x');
    const auto at_limit = upload(limit);
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error().to_string();
    EXPECT_EQ(at_limit->to_string(), "Uploaded");

    // Forgets the upload at the limit, so the empty list below proves that the longer log was
    // refused unsent.
    service->clear_requests();
    const auto over = upload(limit + "x");
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->to_string(), "TooLarge");
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(RawLogTest, StandInAsksForConsentWhenTold) {
    service->set_raw_logs_require_consent(true);
    const auto refused = upload("gz");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, RawLogOutcome::of(RawLogOutcome::Kind::ConsentRequired));
    service->set_improve(true);
    // The refused bytes are sent again; Uploaded rather than Unchanged shows that the refusal did
    // not make the log known.
    const auto allowed = upload("gz");
    ASSERT_TRUE(allowed.has_value());
    EXPECT_EQ(*allowed, RawLogOutcome::of(RawLogOutcome::Kind::Uploaded));
}

// The origin must be followed by a slash. Without that rule a longer host that merely begins with
// the origin's text would pass; the bare origin fails for the same reason.
TEST(TrustedUploadUrl, OriginOrProviderStorageOnly) {
    constexpr std::string_view origin = "https://brimvale.example.com";
    // For provider storage the cases ask for https, lower case, at least one label before `.os.`,
    // and no port, user part, underscore or empty label. A region label may follow `os`, and the
    // path may be missing.
    const std::pair<std::string_view, bool> cases[] = {
        {"https://brimvale.example.com/storage/1", true},
        {"https://brimvale.example.com/", true},
        {"https://brimvale.example.com", false},
        {"https://brimvale.example.com.attacker.net/x", false},
        {"https://brimvale.example.comx/x", false},
        {"https://logs.os.vaultcloud.io/pull?sig=1", true},
        {"https://logs.os.eu-2.vaultcloud.io/pull", true},
        {"https://a.os.vaultcloud.io", true},
        {"https://logs.os.vaultcloud.io?x=1", true},
        {"https://logs.os.vaultcloud.io:443/pull", false},
        {"https://logs_1.os.vaultcloud.io/pull", false},
        {"https://logs..os.vaultcloud.io/pull", false},
        {"https://logs.vaultcloud.io/pull", false},
        {"https://os.vaultcloud.io/pull", false},
        {"https://logs.os.vaultcloud.io.attacker.net/pull", false},
        {"https://user@logs.os.vaultcloud.io/pull", false},
        {"https://LOGS.OS.VAULTCLOUD.IO/pull", false},
        {"http://logs.os.vaultcloud.io/pull", false},
        {"ftp://logs.os.vaultcloud.io/pull", false},
        {".os.vaultcloud.io", false},
    };
    for (const auto& [url, trusted] : cases) {
        EXPECT_EQ(is_trusted_upload_url(origin, url), trusted) << url;
    }
    // Plain http passes when it is the service's own origin. Port 80800 begins with the text of
    // 8080, but the next character is "0" and not a slash.
    EXPECT_TRUE(is_trusted_upload_url("http://127.0.0.1:8080", "http://127.0.0.1:8080/storage/rl-1"));
    EXPECT_FALSE(is_trusted_upload_url("http://127.0.0.1:8080", "http://127.0.0.1:80800/storage/rl-1"));
}

}  // namespace
}  // namespace brimvale::client
