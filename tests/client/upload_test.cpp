#include "client/upload.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "service_fixture.h"

namespace brimvale::client {
namespace {

using fake::FakeService;
using fake::Reply;

class UploadTest : public SignedInServiceTest {};

/// A JSON string text of `size` bytes (at least 2): quotes around letters. Built in place, since
/// GCC 12 at -O3 takes '"' + std::string(...) for an overlapping copy (-Wrestrict).
std::string json_string_text(std::size_t size) {
    std::string text(size, 'a');
    // Overwriting the two ends keeps the length at exactly `size`; adding quotes around the
    // letters would put a text meant to fit two bytes over the cap.
    text.front() = '"';
    text.back() = '"';
    return text;
}

TEST_F(UploadTest, StatusesMapToOutcomes) {
    // Unchanged takes a 200 whose body is an object with the boolean `true`: the string "true", an
    // array around the object and a 201 all read as Stored. Unlike for raw logs, a 403 asking for
    // consent is Unauthorized here and a 413 is a plain rejection. A Retry-After given as a date
    // falls back to 60, while 0 is kept as 0. The error code is unescaped from the JSON and
    // escaped again by `to_string`.
    const std::pair<Reply, std::string_view> cases[] = {
        {Reply::json(200, R"({"unchanged":true})"), "Unchanged"},
        {Reply::json(200, R"({"unchanged":"true"})"), "Stored"},
        {Reply::json(200, R"({"unchanged":false})"), "Stored"},
        {Reply::json(200, R"([{"unchanged":true}])"), "Stored"},
        {Reply::empty(200), "Stored"},
        {Reply::text(200, "ok"), "Stored"},
        {Reply::json(201, R"({"unchanged":true})"), "Stored"},
        {Reply::empty(204), R"(Rejected("204 unknown"))"},
        {Reply::empty(302).with_header("Location", "/elsewhere"), R"(Rejected("302 unknown"))"},
        {Reply::json(401, R"({"error":"unauthorized"})"), "Unauthorized"},
        {Reply::json(403, R"({"error":"consent_required"})"), "Unauthorized"},
        {Reply::json(409, R"({"error":"stale"})"), R"(Rejected("409 stale"))"},
        {Reply::json(413, R"({"error":"monthly_quota"})"), R"(Rejected("413 monthly_quota"))"},
        {Reply::json(413, "{}"), R"(Rejected("413 unknown"))"},
        {Reply::empty(429), "RateLimited(60)"},
        {Reply::empty(429).with_header("Retry-After", "0"), "RateLimited(0)"},
        {Reply::empty(429).with_header("Retry-After", "86400"), "RateLimited(86400)"},
        {Reply::empty(429).with_header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"), "RateLimited(60)"},
        {Reply::json(500, R"({"error":"a \"quoted\"\\path\n"})"), R"(Rejected("500 a \"quoted\"\\path\n"))"},
        {Reply::text(502, "<html>bad gateway</html>", "text/html"), R"(Rejected("502 unknown"))"},
    };
    for (const auto& [reply, expected] : cases) {
        service->queue_reply("POST", "/api/companion/state", reply);
        const auto outcome = upload_state(*api, "tok", R"({"character":"x"})");
        ASSERT_TRUE(outcome.has_value()) << expected << ": " << outcome.error().to_string();
        EXPECT_EQ(outcome->to_string(), expected) << reply.body;
        // A refusal carries the status it came with, for the caller to tell passing ones apart.
        EXPECT_EQ(outcome->status, outcome->kind == UploadOutcome::Kind::Rejected ? reply.status : 0) << expected;
    }
}

TEST_F(UploadTest, EndpointsAndCaps) {
    using Upload = std::expected<UploadOutcome, ClientError> (*)(const ApiClient&, std::string_view, std::string_view);
    // The three functions share one signature, so a plain function pointer lets a single loop run
    // them.
    struct Case {
        Upload upload;
        std::string_view path;
        std::size_t cap;
    };
    // The caps are written out as numbers, so changing a limit in the client makes this test fail
    // until it is changed here too.
    const Case cases[] = {
        {upload_state, "/api/companion/state", 262144},
        {upload_live, "/api/companion/live", 8192},
        {upload_encounter, "/api/companion/encounters", 8192},
    };
    for (const auto& c : cases) {
        // A JSON string text of exactly the cap is sent; one byte more is refused unsent.
        const std::string fits = json_string_text(c.cap);
        const std::string over = json_string_text(c.cap + 1);
        service->clear_requests();
        const auto sent = c.upload(*api, "tok", fits);
        ASSERT_TRUE(sent.has_value()) << c.path << ": " << sent.error().to_string();
        // An oversized body is reported as Rejected too, so this rules out that the body at the
        // cap was refused for its size.
        EXPECT_NE(sent->kind, UploadOutcome::Kind::Rejected) << c.path;
        ASSERT_EQ(service->requests_to(c.path).size(), 1u) << c.path;
        EXPECT_EQ(service->requests_to(c.path)[0].body, fits) << c.path;

        service->clear_requests();
        const auto refused = c.upload(*api, "tok", over);
        ASSERT_TRUE(refused.has_value()) << c.path;
        // For the live upload this reads 8193 bytes with a maximum of 8192.
        EXPECT_EQ(*refused, UploadOutcome::rejected(fmt::format("body is {} bytes (max {})", c.cap + 1, c.cap)));
        EXPECT_TRUE(service->requests().empty()) << c.path;
    }
    EXPECT_EQ(UploadOutcome::rejected("body is 262145 bytes (max 262144)").to_string(),
              R"x(Rejected("body is 262145 bytes (max 262144)"))x");
}

TEST_F(UploadTest, TheStandInStoresAndRecognisesRepeats) {
    const auto first = upload_encounter(*api, "tok", R"({"pullId":"p1"})");
    const auto again = upload_encounter(*api, "tok", R"({"pullId":"p1"})");
    const auto stranger = upload_encounter(*api, "not-linked", R"({"pullId":"p2"})");
    // Checks that the three results hold outcomes before they are dereferenced below.
    ASSERT_TRUE(first && again && stranger);
    EXPECT_EQ(*first, UploadOutcome::stored());
    EXPECT_EQ(*again, UploadOutcome::unchanged());
    EXPECT_EQ(*stranger, UploadOutcome::unauthorized());
    // One entry for three calls: neither the repeat nor the body sent with an unknown token was
    // stored.
    EXPECT_EQ(service->uploads("/api/companion/encounters"), std::vector<std::string>{R"({"pullId":"p1"})"});
}

TEST(UploadTransport, NetworkFailureIsAnError) {
    int port = 0;
    {
        // `started` owns the service, which is destroyed at the end of this block. The port number
        // is kept outside it, so the upload below finds nothing listening there.
        auto started = FakeService::start();
        ASSERT_TRUE(started.has_value());
        port = (*started)->port();
    }
    const auto outcome = upload_live(ApiClient("http://127.0.0.1:" + std::to_string(port)), "tok", "{}");
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, ClientError::Kind::Network);
}

}  // namespace
}  // namespace brimvale::client
