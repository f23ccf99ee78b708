/*
 * Runs the client's device linking against a fake service: asking for a code, polling until a
 * token comes or the attempt ends, then using the token to look up the account name and to revoke
 * it. Replies come from a DeviceScript, which plays a whole flow, or from queue_reply, which sets
 * single answers for one endpoint. The tests check what the client returns and, in several places,
 * the requests the service recorded. Poll loops get their waiting and their time from FakeClock,
 * so minutes of polling pass without any real delay.
 */
#include "client/device.h"

#include <gtest/gtest.h>

#include "service_fixture.h"

namespace brimvale::client {
namespace {

using fake::DeviceScript;
using fake::Reply;
using namespace std::chrono_literals;

class DeviceTest : public ServiceTest {};

// A monotonic clock that moves only when the flow waits.
struct FakeClock {
    // Starts an hour past the clock's epoch, so a time counted from zero cannot pass for one
    // counted from now.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
    // The seconds of each wait in order, including a last one after which no poll follows.
    std::vector<std::int64_t> waits;

    // Both functions hold a pointer to this clock, so it must outlive the poll that uses them.
    // Waiting moves the time, which is how a loop reaches its deadline.
    PollTiming timing() {
        return {.wait = [this](std::chrono::seconds s) {
                    waits.push_back(s.count());
                    now += s;
                },
                .now = [this] { return now; }};
    }
};

// Builds the code from the script without a request, so the poll tests send nothing but polls.
// PollSequences gives the same script to the service, which keeps code, lifetime and interval in
// step on both sides.
DeviceCode code_for(const DeviceScript& script) {
    return {.device_code = script.device_code,
            .user_code = script.user_code,
            .verification_uri = "https://example.com/link",
            .verification_uri_complete = std::nullopt,
            .expires_in = script.expires_in,
            .interval = script.interval};
}

TEST_F(DeviceTest, CodeRequestSendsTheFormAndReadsTheReply) {
    DeviceScript script;
    script.expires_in = 900;
    script.interval = 7;
    service->set_device_script(script);
    const auto code = request_device_code(*api, "GAMING-PC", "windows", "0.4.0");
    ASSERT_TRUE(code.has_value()) << code.error().to_string();
    EXPECT_EQ(code->device_code, "fake-device-code");
    EXPECT_EQ(code->user_code, "BRIM-0001");
    // The addresses are built from the service's own origin, so they are compared with that and
    // not with fixed text.
    EXPECT_EQ(code->verification_uri, service->origin() + "/link");
    EXPECT_EQ(code->verification_uri_complete, service->origin() + "/link?code=BRIM-0001");
    EXPECT_EQ(code->expires_in, 900u);
    EXPECT_EQ(code->interval, 7u);

    const auto requests = service->requests_to("/api/companion/device/code");
    ASSERT_EQ(requests.size(), 1u);
    // The caller supplies only the last three values; client_id and scope are added by the client.
    const fake::HeaderPairs expected = {{"client_id", "thistlemar-companion"},
                                        {"scope", "companion:write"},
                                        {"device_name", "GAMING-PC"},
                                        {"platform", "windows"},
                                        {"app_version", "0.4.0"}};
    EXPECT_EQ(requests[0].form(), expected);
}

TEST_F(DeviceTest, CodeReplyForms) {
    struct Case {
        std::string body;
        std::optional<std::string> complete;
        std::uint64_t interval;
    };
    // A reply may be an object or an array whose places stand for device_code, user_code,
    // verification_uri, verification_uri_complete, expires_in and interval. A missing interval
    // becomes 5, but a given 0 stays 0; the poll loop deals with that. A null
    // verification_uri_complete counts as missing, and unknown fields are ignored.
    const Case cases[] = {
        {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":600,"extra":[1]})", std::nullopt, 5},
        {R"({"device_code":"d","user_code":"u","verification_uri":"v","verification_uri_complete":null,)"
         R"("expires_in":600,"interval":0})",
         std::nullopt, 0},
        {R"(["d","u","v","vc",600])", "vc", 5},
        {R"(["d","u","v",null,600,3])", std::nullopt, 3},
    };
    for (const auto& c : cases) {
        service->queue_reply("POST", "/api/companion/device/code", Reply::json(200, c.body));
        const auto code = request_device_code(*api, "pc", "windows", "0.4.0");
        ASSERT_TRUE(code.has_value()) << c.body << ": " << code.error().to_string();
        EXPECT_EQ(code->device_code, "d");
        EXPECT_EQ(code->user_code, "u");
        EXPECT_EQ(code->verification_uri, "v");
        EXPECT_EQ(code->expires_in, 600u);
        EXPECT_EQ(code->verification_uri_complete, c.complete) << c.body;
        EXPECT_EQ(code->interval, c.interval) << c.body;
    }
}

TEST_F(DeviceTest, CodeReplyErrors) {
    // The column is that of the next character not yet read: the array with four elements is 18
    // characters long and fails at column 19. Five elements would do, as the interval may be left
    // off; four lack expires_in, and a seventh is trailing text. A body that is not JSON counts as
    // null and so has no position. With an error status the message comes from the service's error
    // field instead.
    const std::pair<Reply, std::string_view> cases[] = {
        {Reply::json(200, R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":600.5})"),
         "unexpected response: invalid type: floating point `600.5`, expected u64 at line 1 column 77"},
        {Reply::json(200, R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":-1})"),
         "unexpected response: invalid value: integer `-1`, expected u64 at line 1 column 74"},
        {Reply::json(200, R"({"device_code":"d","verification_uri":"v","expires_in":1})"),
         "unexpected response: missing field `user_code` at line 1 column 58"},
        {Reply::json(200, R"({"device_code":"d","device_code":"e","user_code":"u","verification_uri":"v","expires_in":1})"),
         "unexpected response: duplicate field `device_code` at line 1 column 34"},
        {Reply::json(200, R"(["d","u","v",null])"),
         "unexpected response: invalid length 4, expected struct DeviceCode with 6 elements at line 1 column 19"},
        {Reply::json(200, R"(["d","u","v",null,600,5,1])"),
         "unexpected response: trailing characters at line 1 column 25"},
        {Reply::json(200, R"("device")"),
         "unexpected response: invalid type: string \"device\", expected struct DeviceCode at line 1 column 9"},
        {Reply::text(200, "<html>", "text/html"), "unexpected response: invalid type: null, expected struct DeviceCode"},
        {Reply::json(503, R"({"error":"maintenance"})"), "server returned 503: maintenance"},
    };
    for (const auto& [reply, expected] : cases) {
        service->queue_reply("POST", "/api/companion/device/code", reply);
        const auto code = request_device_code(*api, "pc", "windows", "0.4.0");
        ASSERT_FALSE(code.has_value()) << reply.body;
        EXPECT_EQ(code.error().to_string(), expected) << reply.body;
    }
}

TEST_F(DeviceTest, SinglePollOutcomes) {
    struct Case {
        Reply reply;
        std::optional<TokenPoll::Kind> kind;  // none: an error
        std::string_view text;                // the token, or the error's text
    };
    // A pending answer is known by its error text, so 400 and 428 give the same result. Error
    // texts without a meaning for the flow are passed on with the status, and a body without one
    // reads "unknown". A token of the wrong type counts as missing, while an empty one has its own
    // message. "=" may only pad the end, so "==" alone is refused.
    const Case cases[] = {
        {Reply::json(200, R"({"access_token":"tok-1","token_type":"Bearer"})"), TokenPoll::Kind::Token, "tok-1"},
        {Reply::json(400, R"({"error":"authorization_pending"})"), TokenPoll::Kind::Pending, ""},
        {Reply::json(428, R"({"error":"authorization_pending"})"), TokenPoll::Kind::Pending, ""},
        {Reply::json(400, R"({"error":"slow_down"})"), TokenPoll::Kind::SlowDown, ""},
        {Reply::json(400, R"({"error":"expired_token"})"), std::nullopt, "the code expired; run `link` again"},
        {Reply::json(400, R"({"error":"access_denied"})"), std::nullopt, "linking was denied on the website"},
        {Reply::json(400, R"({"error":"invalid_grant"})"), std::nullopt, "server returned 400: invalid_grant"},
        {Reply::json(200, R"({"token_type":"Bearer"})"), std::nullopt, "unexpected response: no access_token"},
        {Reply::json(200, R"({"access_token":5})"), std::nullopt, "unexpected response: no access_token"},
        {Reply::json(200, R"({"access_token":""})"), std::nullopt, "unexpected response: empty access_token"},
        {Reply::json(200, R"({"access_token":"aZ09-._~+/=="})"), TokenPoll::Kind::Token, "aZ09-._~+/=="},
        // The token goes into a header line of every later request.
        {Reply::json(200, R"({"access_token":"abc\r\nx-evil: 1"})"), std::nullopt,
         "unexpected response: access_token is not a bearer token"},
        {Reply::json(200, R"({"access_token":"a b"})"), std::nullopt,
         "unexpected response: access_token is not a bearer token"},
        {Reply::json(200, R"({"access_token":"=="})"), std::nullopt,
         "unexpected response: access_token is not a bearer token"},
        {Reply::json(200, R"({"access_token":"t\u00e9"})"), std::nullopt,
         "unexpected response: access_token is not a bearer token"},
        {Reply::text(500, "oops"), std::nullopt, "server returned 500: unknown"},
    };
    for (const auto& c : cases) {
        service->queue_reply("POST", "/api/companion/device/token", c.reply);
        const auto poll = poll_device_token_once(*api, "dc-9");
        // Cases without a kind must fail, and there the text is the message; the rest go on to
        // compare kind and token.
        if (!c.kind) {
            ASSERT_FALSE(poll.has_value()) << c.reply.body;
            EXPECT_EQ(poll.error().to_string(), c.text) << c.reply.body;
            continue;
        }
        ASSERT_TRUE(poll.has_value()) << c.reply.body << ": " << poll.error().to_string();
        EXPECT_EQ(poll->kind, *c.kind) << c.reply.body;
        // Pending and SlowDown have an empty text in the table, so this also checks that they
        // carry no token.
        EXPECT_EQ(poll->token, c.text) << c.reply.body;
    }
    const auto sent = service->requests_to("/api/companion/device/token");
    ASSERT_FALSE(sent.empty());
    // The grant type is the name OAuth gives to the device flow. The device code is the argument
    // passed above, not one from a script.
    const fake::HeaderPairs expected = {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                        {"device_code", "dc-9"},
                                        {"client_id", "thistlemar-companion"}};
    EXPECT_EQ(sent[0].form(), expected);
}

TEST_F(DeviceTest, PollSequences) {
    struct Case {
        std::string_view name;
        DeviceScript script;
        std::string_view result;  // the token, or the error's text
        std::vector<std::int64_t> waits;
        int polls;
    };
    // pending is the number of polls answered before the ending. slow lists which of these,
    // counted from 1, answer slow_down instead of pending.
    const auto script = [](DeviceScript::Ending ending, int pending, std::vector<int> slow, std::uint64_t expires,
                           std::uint64_t interval) {
        DeviceScript s;
        s.ending = ending;
        s.pending_polls = pending;
        s.slow_down_polls = std::move(slow);
        s.expires_in = expires;
        s.interval = interval;
        return s;
    };
    using E = DeviceScript::Ending;
    // Each poll comes after a wait, and the deadline is checked between the two. With 10 s and an
    // interval of 5, polls happen at 5 and 10, and the wait to 15 ends the flow: three waits, two
    // polls. With 9 s, the wait to 10 is already too long, so one poll is made. With slow_down on
    // polls 1 and 2 the waits grow from 5 to 10 to 15 and stay there. UINT64_MAX seconds added to
    // the clock unchecked would overflow, so that deadline must be capped.
    const Case cases[] = {
        {"approved after two pending", script(E::Approve, 2, {}, 600, 5), "fake-token", {5, 5, 5}, 3},
        {"slow_down twice adds 5 s each, for good",
         script(E::Approve, 3, {1, 2}, 600, 5), "fake-token", {5, 10, 15, 15}, 4},
        {"denied", script(E::Deny, 1, {}, 600, 5), "linking was denied on the website", {5, 5}, 2},
        {"expired on the service", script(E::Expire, 0, {}, 600, 5), "the code expired; run `link` again", {5}, 1},
        {"a poll ending at the deadline is made", script(E::Approve, 100, {}, 10, 5),
         "the code expired; run `link` again", {5, 5, 5}, 2},
        {"past the deadline after one poll", script(E::Approve, 100, {}, 9, 5),
         "the code expired; run `link` again", {5, 5}, 1},
        {"interval 0 still waits a second", script(E::Approve, 100, {}, 3, 0),
         "the code expired; run `link` again", {1, 1, 1, 1}, 3},
        {"huge expires_in saturates", script(E::Approve, 1, {}, UINT64_MAX, 5), "fake-token", {5, 5}, 2},
    };
    for (const auto& c : cases) {
        // Setting the script has to start the service's poll count afresh, as device_polls is
        // compared for each case on its own.
        service->set_device_script(c.script);
        // A new clock for each case, so waits and elapsed time do not carry over.
        FakeClock clock;
        const auto token = poll_device_token(*api, code_for(c.script), clock.timing());
        // Token and error text share one column of the table, so both outcomes are compared as
        // strings.
        EXPECT_EQ(token ? *token : token.error().to_string(), c.result) << c.name;
        EXPECT_EQ(clock.waits, c.waits) << c.name;
        EXPECT_EQ(service->device_polls(), c.polls) << c.name;
    }
    EXPECT_TRUE(service->has_token("fake-token"));
}

TEST_F(DeviceTest, PollStopsAtTheFirstServerError) {
    // The pending answer shows that the loop goes on past a first poll, so the stop is due to the
    // 502 and not to the loop ending after one try.
    service->queue_reply("POST", "/api/companion/device/token", Reply::json(400, R"({"error":"authorization_pending"})"));
    service->queue_reply("POST", "/api/companion/device/token", Reply::json(502, "{}"));
    FakeClock clock;
    const auto token = poll_device_token(*api, code_for(DeviceScript{}), clock.timing());
    ASSERT_FALSE(token.has_value());
    // The body "{}" has no error field, which gives the text "unknown".
    EXPECT_EQ(token.error(), ClientError::server("unknown", 502));
    // Two queued replies and two requests: the 502 is not tried again.
    EXPECT_EQ(service->requests().size(), 2u);
}

TEST_F(DeviceTest, AccountName) {
    service->add_token("good", "Ana");
    const auto linked = fetch_account_name(*api, "good");
    ASSERT_TRUE(linked.has_value()) << linked.error().to_string();
    EXPECT_EQ(*linked, "Ana");
    const auto refused = fetch_account_name(*api, "stale");
    // The result has two layers: the outer one says whether the service gave a usable answer, the
    // inner one whether there is a name. A token the service does not know is an answer without a
    // name, not an error.
    ASSERT_TRUE(refused.has_value()) << refused.error().to_string();
    EXPECT_EQ(*refused, std::nullopt);

    // The token is good in these cases, so the queued reply alone decides. A missing name, a name
    // that is not a string and a 403 all count as no name.
    const std::pair<Reply, std::optional<std::string>> none_cases[] = {
        {Reply::json(200, R"({"user":{}})"), std::nullopt},
        {Reply::json(200, R"({"user":{"name":7}})"), std::nullopt},
        {Reply::json(403, "{}"), std::nullopt},
    };
    for (const auto& [reply, expected] : none_cases) {
        service->queue_reply("GET", "/api/companion/me", reply);
        const auto name = fetch_account_name(*api, "good");
        ASSERT_TRUE(name.has_value()) << reply.body;
        EXPECT_EQ(*name, expected) << reply.body;
    }
    // A 500 says nothing about the token, so it must come back as an error and not as "no name".
    service->queue_reply("GET", "/api/companion/me", Reply::text(500, "down"));
    const auto failed = fetch_account_name(*api, "good");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string(), "server returned 500: unknown");
}

TEST_F(DeviceTest, RevokeToken) {
    service->add_token("good", "Ana");
    const auto revoked = revoke_token(*api, "good");
    ASSERT_TRUE(revoked.has_value());
    EXPECT_TRUE(*revoked);
    EXPECT_FALSE(service->has_token("good"));
    // at() throws if no request was recorded, and the copy stays valid whatever happens to the
    // list it came from.
    const auto request = service->requests_to("/api/companion/token/revoke").at(0);
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("authorization"), "Bearer good");

    const auto again = revoke_token(*api, "good");  // now refused with 401
    // A 401 counts as success: the token no longer works, which is what revoking is for. Calling
    // twice therefore gives true both times.
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again);
    service->queue_reply("POST", "/api/companion/token/revoke", Reply::json(500, "{}"));
    const auto failed = revoke_token(*api, "other");
    ASSERT_TRUE(failed.has_value());
    // A failure of the service is reported as the value false, not as an error, so callers must
    // look at the value and not only at has_value().
    EXPECT_FALSE(*failed);
}

}  // namespace
}  // namespace brimvale::client
