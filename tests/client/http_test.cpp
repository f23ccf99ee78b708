/*
 * Exercises the client's header, error and reply rules, first through its pure helper functions
 * and then over real connections to a fake service that records what it receives. A fixture test
 * registers a reply, calls a method of ApiClient and compares both the result and the recorded
 * request. An answer of whatever status counts as a value, while a reply that can't be had whole
 * is a network error. The addon headers are shared state outside the client, so the fixture clears
 * them around its tests. The later timing tests go below ApiClient and call transport::perform
 * with an agent and a time limit.
 */
#include "client/api_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "client/transport.h"
#include "json/value.h"
#include "service_fixture.h"

namespace brimvale::client {
namespace {

using fake::FakeService;
using fake::Reply;

// Sent as the bearer token, and searched for in an error text that must not contain it.
constexpr std::string_view k_token = "secret-token-123";

// Pairs the running fake service with cleared addon headers, so that a test sees just the headers
// it asked for.
class HttpTest : public ServiceTest {
protected:
    // The base sets up first. The addon headers are set through a free function and outlive any
    // one client, so values from an earlier test would otherwise turn up in the requests recorded
    // here.
    void SetUp() override {
        ServiceTest::SetUp();
        set_addon_headers("", "");
    }
    // Clears them once more, because tests outside this fixture share the same setting.
    void TearDown() override { set_addon_headers("", ""); }

    // Builds a new client on each call. A test that depends on one client's state, such as its
    // open connection or its listener, must keep the result in a local variable.
    [[nodiscard]] ApiClient client() const { return ApiClient(service->origin()); }
    // Returns a copy of the single recorded request. A wrong count is reported with EXPECT, since
    // ASSERT can't be used in a function that returns a value. With no request at all an empty
    // record comes back, so the caller's checks fail normally instead of reading the front of an
    // empty vector.
    [[nodiscard]] fake::RecordedRequest only_request() const {
        const auto requests = service->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? fake::RecordedRequest{} : requests.front();
    }
};

// Spaces and tabs around the number and one leading plus sign are accepted, then nothing but
// digits. The largest 64-bit value, 18446744073709551615, is still read, and one more gives no
// value rather than wrapping to 0. The date form that HTTP also allows for this header gives no
// value either.
TEST(RetryAfter, ReadsOnlyPlainSeconds) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"120", 120},
        {"+120", 120},
        {" 120\t", 120},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"-5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // The quotes make an empty text or stray white space visible in a failure message.
        EXPECT_EQ(parse_retry_after(text), expected) << "'" << text << "'";
    }
}

// A string under "error" is returned as it is, even when empty. Everything else falls back to
// "unknown": a number, a null value, and an array, even one whose element happens to be the string
// "error". Callers can therefore pass the body of any reply without checking its type first.
TEST(ErrorCode, TakesTheErrorStringOnly) {
    json::Object with_code;
    with_code["error"] = json::Value("stale");
    json::Object empty_code;
    empty_code["error"] = json::Value("");
    json::Object numeric_code;
    numeric_code["error"] = json::Value(5);
    EXPECT_EQ(error_code(json::Value(with_code)), "stale");
    EXPECT_EQ(error_code(json::Value(empty_code)), "");
    EXPECT_EQ(error_code(json::Value(numeric_code)), "unknown");
    EXPECT_EQ(error_code(json::Value()), "unknown");
    EXPECT_EQ(error_code(json::Value(json::Array{json::Value("error")})), "unknown");
}

// These texts are compared literally by other tests. A plain message has no prefix, while the
// other kinds name their source. The server factory takes the code before the status, but the text
// shows the status first.
TEST(ClientErrorText, DisplaysFixedTexts) {
    EXPECT_EQ(ClientError::message("read the consent text first").to_string(), "read the consent text first");
    EXPECT_EQ(ClientError::network("timed out").to_string(), "network error: timed out");
    EXPECT_EQ(ClientError::server("unknown", 500).to_string(), "server returned 500: unknown");
    EXPECT_EQ(ClientError::unexpected("no access_token").to_string(), "unexpected response: no access_token");
    EXPECT_EQ(ClientError::expired().to_string(), "the code expired; run `link` again");
    EXPECT_EQ(ClientError::denied().to_string(), "linking was denied on the website");
}

// Letters, digits and the signs plus, minus, dot and underscore survive, and other characters are
// removed instead of replaced. With CR, LF, colon and space gone, a value can't start a header
// line of its own.
TEST(CleanHeaderValue, KeepsAllowedCharactersUpTo32) {
    EXPECT_EQ(clean_header_value("1.2.3 beta/x"), "1.2.3betax");
    EXPECT_EQ(clean_header_value("a+b-c.d_e\r\nInjected: 1"), "a+b-c.d_eInjected1");
    EXPECT_EQ(clean_header_value(std::string(40, 'v')), std::string(32, 'v'));
    // The limit counts kept characters, not input characters. Cutting to 32 before cleaning would
    // leave only spaces here and give an empty result.
    EXPECT_EQ(clean_header_value(std::string(35, ' ') + "ok"), "ok");
}

// Covers the plain signed-in GET: the bearer token and the app version go out, and the addon
// headers stay away because the fixture left their values empty.
TEST_F(HttpTest, GetJsonSendsTokenAndAppHeaders) {
    service->set_reply("GET", "/api/companion/me", Reply::json(200, R"({"user":{"name":"Ana"}})"));
    const auto response = client().get_json("/api/companion/me", k_token);
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.find("user")->find("name")->as_string(), "Ana");
    EXPECT_FALSE(response->retry_after.has_value());

    const auto request = only_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/companion/me");
    EXPECT_EQ(request.header("user-agent"), "ThistlemarCompanion/0.4.0");
    EXPECT_EQ(request.header("authorization"), "Bearer secret-token-123");
    EXPECT_EQ(request.header("x-brimvale-app-version"), "0.4.0");
    EXPECT_EQ(request.header_count("x-brimvale-addon-version"), 0u);
    EXPECT_EQ(request.header_count("x-brimvale-flavor"), 0u);
    // A GET states no Accept header, unlike the JSON and form posts below.
    EXPECT_EQ(request.header_count("accept"), 0u);
}

// A token holding CR and LF costs the request its whole authorization header, not just the bad
// characters. The request still goes out with its other headers, and the 401 comes back as an
// ordinary response.
TEST_F(HttpTest, NoHeaderIsSentWithAControlCharacter) {
    service->set_reply("GET", "/api/companion/me", Reply::json(401, "{}"));
    ASSERT_TRUE(client().get_json("/api/companion/me", "abc\r\nx-evil: 1").has_value());
    const auto request = only_request();
    EXPECT_EQ(request.header_count("x-evil"), 0u);
    EXPECT_EQ(request.header_count("authorization"), 0u);
    EXPECT_EQ(request.header("x-brimvale-app-version"), "0.4.0");
}

// An empty value removes the header altogether instead of sending it empty. The first version also
// shows the cleaning at work: "1.4.2 beta/x" goes out as "1.4.2betax".
TEST_F(HttpTest, AddonHeadersFollowTheLatestSetting) {
    set_addon_headers("1.4.2 beta/x", "retail");
    ASSERT_TRUE(client().get_json("/api/companion/me", k_token).has_value());
    set_addon_headers("", "");
    ASSERT_TRUE(client().post_json("/api/companion/live", k_token, "{}").has_value());

    // Both requests are needed here, so the list is read directly and its size asserted before it
    // is indexed.
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("x-brimvale-addon-version"), "1.4.2betax");
    EXPECT_EQ(requests[0].header("x-brimvale-flavor"), "retail");
    EXPECT_EQ(requests[1].header_count("x-brimvale-addon-version"), 0u);
    EXPECT_EQ(requests[1].header_count("x-brimvale-flavor"), 0u);
}

TEST_F(HttpTest, PostJsonSendsBodyUnchanged) {
    set_addon_headers("2.0.0", "classic-era");
    service->set_reply("POST", "/api/companion/state", Reply::json(201, R"({"stored":true})"));
    // Parsing and writing this text again could reorder the keys or turn 1.50 into 1.5, so an
    // exact match shows that the caller's string is sent as given.
    const std::string body = R"({"b":1,"a":[1.50,"x"]})";
    const auto response = client().post_json("/api/companion/state", k_token, body);
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    EXPECT_EQ(response->status, 201);

    const auto request = only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer secret-token-123");
    EXPECT_EQ(request.header("x-brimvale-app-version"), "0.4.0");
    EXPECT_EQ(request.header("x-brimvale-addon-version"), "2.0.0");
    EXPECT_EQ(request.header("x-brimvale-flavor"), "classic-era");
    // An Expect header would ask the server for an interim answer before the body is sent. HTTP
    // libraries such as libcurl can add it on their own.
    EXPECT_EQ(request.header_count("expect"), 0u);
}

// The form post is made without a token and leaves out the app and addon headers, even though
// addon values are set at the time. Only the user agent still identifies the program.
TEST_F(HttpTest, PostFormCarriesNeitherTokenNorAppHeaders) {
    set_addon_headers("2.0.0", "retail");
    service->set_reply("POST", "/api/companion/device/code", Reply::json(400, R"({"error":"nope"})"));
    const auto response = client().post_form("/api/companion/device/code",
                                             {{"client_id", "thistlemar-companion"}, {"device_name", "Ana's PC & co"}});
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    EXPECT_EQ(response->status, 400);
    // A 400 arrives as a response, so the caller can read the error code from its body.
    EXPECT_EQ(error_code(response->body), "nope");

    const auto request = only_request();
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("user-agent"), "ThistlemarCompanion/0.4.0");
    for (const auto name : {"authorization", "x-brimvale-app-version", "x-brimvale-addon-version", "x-brimvale-flavor"}) {
        EXPECT_EQ(request.header_count(name), 0u) << name;
    }
    // The ampersand inside the device name must become %26, or it would end the value and start
    // another field. Spaces become plus signs and the apostrophe becomes %27.
    EXPECT_EQ(request.body, "client_id=thistlemar-companion&device_name=Ana%27s+PC+%26+co");
    const fake::HeaderPairs expected = {{"client_id", "thistlemar-companion"}, {"device_name", "Ana's PC & co"}};
    // Decoding the body must give back the same pairs in the same order.
    EXPECT_EQ(request.form(), expected);
}

// The storage upload takes a full URL and carries no token or app headers. Of the caller's headers
// it leaves out Content-Length, whatever its letter case, because the length has to match the body
// actually sent.
TEST_F(HttpTest, PutStorageSendsOnlyCallerHeadersAndItsOwnLength) {
    set_addon_headers("2.0.0", "retail");
    service->set_reply("PUT", "/storage/*", Reply::text(403, "<Error>denied</Error>", "application/xml"));
    // The real length, 1500, differs from both lengths the caller claims, 7 and 9, so the recorded
    // value shows which one was used.
    const std::string body(1500, 'z');
    const auto status = client().put_storage(service->origin() + "/storage/abc?sig=1",
                                             {{"Content-Length", "7"}, {"x-amz-acl", "private"}, {"CONTENT-LENGTH", "9"}},
                                             body);
    ASSERT_TRUE(status.has_value()) << status.error().to_string();
    // The upload yields only the status, and a refusal by the storage server is a value like any
    // other answer.
    EXPECT_EQ(*status, 403);

    const auto request = only_request();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/storage/abc");
    EXPECT_EQ(request.query, "sig=1");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("x-amz-acl"), "private");
    EXPECT_EQ(request.header_count("content-length"), 1u);
    EXPECT_EQ(request.header("content-length"), "1500");
    // libcurl can add Expect by itself for larger bodies, depending on its version, and then waits
    // for the server before sending the body.
    EXPECT_EQ(request.header_count("expect"), 0u);
    for (const auto name : {"authorization", "x-brimvale-app-version", "x-brimvale-addon-version", "x-brimvale-flavor"}) {
        EXPECT_EQ(request.header_count(name), 0u) << name;
    }
    EXPECT_EQ(request.header("user-agent"), "ThistlemarCompanion/0.4.0");
    EXPECT_EQ(request.header_count("accept"), 0u);
}

// Each bad header is dropped alone, and the upload goes on with the rest. A name must not be empty
// or contain a colon or space. A value must not contain CR, LF, NUL or DEL, while a tab is
// allowed.
TEST_F(HttpTest, PutStorageDropsHeadersThatAreNoTokenOrHoldControlCharacters) {
    service->set_reply("PUT", "/storage/*", Reply::text(200, ""));
    // The NUL value is built with an explicit length, since a plain literal would end at the NUL
    // and hide the case.
    const std::vector<Header> headers = {
        {"x-b:c", "1"},     {"x b", "2"},          {"", "3"},           {"x-line", "a\r\nx-evil: 1"},
        {"x-nul", std::string("a\0b", 3)}, {"x-del", "a\x7f"}, {"x-ok", "tab\tinside"}, {"Accept", "application/xml"},
    };
    ASSERT_TRUE(client().put_storage(service->origin() + "/storage/abc", headers, "body").has_value());
    const auto request = only_request();
    // The name "x-b:c" is looked up as "x-b", because a server reading the line "x-b:c: 1" would
    // split it at the first colon. In the same way "x-evil" is what the line break in the x-line
    // value would produce.
    for (const auto name : {"x-b", "x b", "x-line", "x-evil", "x-nul", "x-del"}) {
        EXPECT_EQ(request.header_count(name), 0u) << name;
    }
    EXPECT_EQ(request.header("x-ok"), "tab\tinside");
    EXPECT_EQ(request.header("accept"), "application/xml");
    EXPECT_EQ(request.header("content-length"), "4");
}

// The target is on the same service, so following the redirect would leave a second recorded
// request. The caller gets the 302 itself.
TEST_F(HttpTest, RedirectIsReturnedNotFollowed) {
    service->set_reply("GET", "/api/companion/me",
                       Reply::empty(302).with_header("Location", service->origin() + "/elsewhere"));
    const auto response = client().get_json("/api/companion/me", k_token);
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(service->requests().size(), 1u);
}

// An error page that isn't JSON must not hide the status. The body becomes null, which error_code
// then reads as "unknown".
TEST_F(HttpTest, ErrorStatusWithHtmlBodyGivesNullBody) {
    service->set_reply("GET", "/api/companion/me",
                       Reply::text(404, "<html>not here</html>", "text/html"));
    const auto response = client().get_json("/api/companion/me", k_token);
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    EXPECT_EQ(response->status, 404);
    EXPECT_TRUE(response->body.is_null());
    EXPECT_EQ(error_code(response->body), "unknown");
}

// Queued replies are used up in order, one per request. A header that can't be read as seconds
// leaves retry_after empty and doesn't spoil the response.
TEST_F(HttpTest, RetryAfterHeaderReachesTheResponse) {
    service->queue_reply("POST", "/api/companion/live", Reply::empty(429).with_header("Retry-After", "+120"));
    service->queue_reply("POST", "/api/companion/live", Reply::empty(429).with_header("Retry-After", "soon"));
    const auto first = client().post_json("/api/companion/live", k_token, "{}");
    const auto second = client().post_json("/api/companion/live", k_token, "{}");
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->status, 429);
    EXPECT_EQ(first->retry_after, 120u);
    EXPECT_FALSE(second->retry_after.has_value());
}

// The byte FF can't occur in valid UTF-8. It is replaced by U+FFFD, whose encoding is the three
// bytes EF BF BD, so the JSON around it can still be read.
TEST_F(HttpTest, InvalidUtf8InBodyBecomesReplacementCharacter) {
    service->set_reply("GET", "/api/companion/me", Reply::json(200, "{\"user\":{\"name\":\"A\xff\"}}"));
    const auto response = client().get_json("/api/companion/me", k_token);
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    EXPECT_EQ(response->body.find("user")->find("name")->as_string(), "A\xEF\xBF\xBD");
}

TEST_F(HttpTest, BodyCapIsTenMebibytes) {
    // A JSON string literal filling the cap exactly.
    std::string exact = "\"" + std::string(k_max_body_bytes - 2, 'a') + "\"";
    // Two quotes and k_max_body_bytes - 2 letters add up to the cap, which is 10 * 1024 * 1024 =
    // 10485760 bytes. A body of exactly that size is accepted.
    service->queue_reply("GET", "/downloads/big", Reply::json(200, exact));
    // The extra space keeps the JSON valid, so the second reply can fail only for being one byte
    // too long.
    service->queue_reply("GET", "/downloads/big", Reply::json(200, exact + " "));

    const ApiClient api = client();
    const auto fits = api.get_json("/downloads/big", k_token);
    ASSERT_TRUE(fits.has_value()) << fits.error().to_string();
    EXPECT_EQ(fits->body.as_string().size(), k_max_body_bytes - 2);

    const auto too_big = api.get_json("/downloads/big", k_token);
    ASSERT_FALSE(too_big.has_value());
    // Going over the cap is a network error even though the status was 200, and no part of the
    // body is handed out.
    EXPECT_EQ(too_big.error(), ClientError::network("response body is larger than 10485760 bytes"));
}

// The service sees the client's own port number. An equal port on all three requests means that
// they came over one connection, which is why one client is kept for all of them.
TEST_F(HttpTest, ConnectionIsReusedAcrossRequests) {
    const ApiClient api = client();
    ASSERT_TRUE(api.get_json("/api/companion/me", k_token).has_value());
    ASSERT_TRUE(api.post_json("/api/companion/live", k_token, "{}").has_value());
    ASSERT_TRUE(api.post_form("/api/companion/device/code", {}).has_value());
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 3u);
    // Guards the comparisons below, which would also hold if no port had been recorded and all
    // were 0.
    EXPECT_NE(requests[0].remote_port, 0);
    EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
    EXPECT_EQ(requests[2].remote_port, requests[0].remote_port);
}

TEST_F(HttpTest, AListenerHearsEveryAnswerAsReachedAndANetworkErrorAsNot) {
    std::vector<std::string> heard;
    // The listener gets a null pointer for an answer and the error otherwise. It writes to a local
    // list by reference, so that list is declared before the clients that call it.
    const auto listener = [&](const ClientError* error) { heard.push_back(error ? error->to_string() : "answered"); };
    ApiClient api = client();
    api.listen(listener);
    // An answer with status 500 still counts as reached.
    service->queue_reply("GET", "/api/companion/me", Reply::json(500, R"({"error":"down"})"));
    (void)api.get_json("/api/companion/me", k_token);
    // The listener goes along with a copy of the client, so requests made through the copy are
    // heard too.
    const ApiClient copy = api;
    (void)copy.post_form("/api/companion/device/code", {});
    // Starts a service only to learn a port number. Leaving the block destroys the service, and
    // the port then refuses connections.
    int port = 0;
    {
        auto gone = FakeService::start();
        ASSERT_TRUE(gone.has_value()) << gone.error();
        port = (*gone)->port();
    }
    ApiClient unreachable("http://127.0.0.1:" + std::to_string(port));
    unreachable.listen(listener);
    (void)unreachable.post_json("/api/companion/state", k_token, "{}");
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], "answered");
    EXPECT_EQ(heard[1], "answered");
    // Only the prefix is compared, because the rest of the text differs between platforms.
    EXPECT_TRUE(heard[2].starts_with("network error: ")) << heard[2];
}

// The certificate check fails during the handshake, before the request is sent. The service
// therefore records nothing, and the bearer token never leaves the client.
TEST(HttpTransport, SelfSignedCertificateIsRefused) {
    fake::ServiceOptions options;
    options.transport = fake::Transport::SelfSignedHttps;
    auto started = FakeService::start(options);
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto& service = *started;
    const auto response = ApiClient(service->origin()).get_json("/api/companion/me", k_token);
    ASSERT_FALSE(response.has_value());
#ifdef _WIN32
    // Windows names the failed check of the peer, Wine the failed handshake.
    EXPECT_THAT(response.error().to_string(),
                testing::AnyOf("network error: A security error occurred",
                               "network error: An error occurred in the secure channel support"));
#else
    EXPECT_EQ(response.error().to_string(), "network error: SSL certificate problem: self-signed certificate");
#endif
    EXPECT_TRUE(service->requests().empty());

    // The storage upload must apply the same check, although it takes its own full URL.
    const auto put = ApiClient(service->origin()).put_storage(service->origin() + "/storage/x", {}, "abc");
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().kind, ClientError::Kind::Network);
}

TEST(HttpTransport, RefusedPortIsNetworkErrorWithoutToken) {
    int port = 0;
    {
        auto started = FakeService::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        port = (*started)->port();
    }
    // The service has already been destroyed, so nothing listens on the port that this client is
    // given.
    const ApiClient api("http://127.0.0.1:" + std::to_string(port));
    const auto response = api.post_json("/api/companion/state", k_token, "{}");
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ClientError::Kind::Network);
    const std::string text = response.error().to_string();
    EXPECT_TRUE(text.starts_with("network error: ")) << text;
#ifdef _WIN32
    EXPECT_EQ(text, "network error: A connection with the server could not be established");
#else
    EXPECT_NE(text.find("Couldn't connect to server"), std::string::npos) << text;
#endif
    // The error text must not repeat the token that the failed request was carrying.
    EXPECT_EQ(text.find(k_token), std::string::npos) << text;
}

// A reply held back, a body sent a byte at a time, headers sent a byte at a time, a body that
// stalls in its middle and body bytes that come just under the limit apart all end the request at
// its time limit, with the error of any failure before a whole reply: each wait of the request
// may take what is left of its limit, never the whole limit again.
TEST(HttpTransport, AHeldOrStalledReplyEndsTheRequestAtTheTimeLimit) {
    using namespace std::chrono_literals;
    auto started = FakeService::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto& service = *started;
    // Held for far longer than the 2000 ms limit, so no byte arrives in time.
    service->set_reply("GET", "/held", Reply::json(200, "{}").after(60s));
    // 100 spaces and the two braces make 102 bytes, the total that the expected error texts name.
    const Reply whole = Reply::json(200, std::string(100, ' ') + "{}");
    // At this pace the body needs about 25 seconds. The number of bytes received by the limit
    // depends on timing, so the expected text accepts any count.
    service->set_reply("GET", "/trickled", whole.trickled(250ms));
    // The headers alone outlast the limit, so the error reports 0 bytes of body.
    service->set_reply("GET", "/head", whole.head_trickled(300ms));
    // The 17 bytes are through after about 1.7 seconds, inside the limit, and then nothing
    // follows. That makes the count in the error exact.
    service->set_reply("GET", "/stalled", whole.trickled(100ms).stalled_after(17));
    // One byte arrives at about 1.9 seconds and the next would come at 3.8. A limit that started
    // again with each byte would never run out.
    service->set_reply("GET", "/spaced", whole.trickled(1900ms));
    service->set_reply("GET", "/plain", Reply::json(200, "{}"));
    struct Case {
        std::string path;
        // A regular expression, compared only on systems other than Windows.
        std::string curl_text;  // after the milliseconds
    };
    const std::vector<Case> cases = {{"/held", "with 0 bytes received"},
                                     {"/trickled", "with [0-9]+ out of 102 bytes received"},
                                     {"/head", "with 0 bytes received"},
                                     {"/stalled", "with 17 out of 102 bytes received"},
                                     {"/spaced", "with 1 out of 102 bytes received"}};
    // One agent serves all the cases, so each request follows one that was given up on the same
    // agent.
    const auto agent = transport::make_agent();
    for (const Case& c : cases) {
        const auto began = std::chrono::steady_clock::now();
        transport::Request request;
        request.url = service->origin() + c.path;
        request.timeout_ms = 2000;
        const auto reply = transport::perform(*agent, request);
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_FALSE(reply.has_value()) << c.path;
#ifdef _WIN32
        EXPECT_EQ(reply.error().to_string(), "network error: the request took longer than 2000 ms") << c.path;
#else
        // Accepts 2000 to 2099 milliseconds, which leaves room for a late timer.
        EXPECT_THAT(reply.error().to_string(),
                    testing::MatchesRegex("network error: Operation timed out after 20[0-9][0-9] milliseconds " +
                                          c.curl_text))
            << c.path;
#endif
        EXPECT_GE(took, 1900ms) << c.path;  // curl counts whole milliseconds and can end a little early
        // A request whose limit began anew after the byte at 1.9 seconds would still be running at
        // this point.
        EXPECT_LT(took, 3s) << c.path;
    }
    // The requests given up on, still waited for below on some systems, leave the agent usable.
    transport::Request plain;
    plain.url = service->origin() + "/plain";
    const auto answered = transport::perform(*agent, plain);
    ASSERT_TRUE(answered.has_value()) << answered.error().to_string();
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->body, "{}");
}

// A reply that ends about when the limit does, many times over: whichever comes first, the
// request ends with the whole reply or with the limit's error, and the next one goes out as usual.
TEST(HttpTransport, AReplyThatEndsAtTheLimitEndsTheRequestEitherWay) {
    using namespace std::chrono_literals;
    auto started = FakeService::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto& service = *started;
    // 20 bytes at 10 ms each take about 200 ms, the middle of the range of limits tried below.
    const std::string body = std::string(18, ' ') + "{}";
    service->set_reply("GET", "/close", Reply::json(200, body).trickled(10ms));
    const auto agent = transport::make_agent();
    // Steps the limit from 150 to 245 ms, so that it passes from well before the end of the reply
    // to well after it.
    for (int timeout_ms = 150; timeout_ms < 250; timeout_ms += 5) {
        transport::Request request;
        request.url = service->origin() + "/close";
        request.timeout_ms = timeout_ms;
        const auto began = std::chrono::steady_clock::now();
        const auto reply = transport::perform(*agent, request);
        // The extra second allows for a slow machine while still catching a request that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(timeout_ms) + 1s) << timeout_ms;
        if (reply) {
            // A reply that counts as a success must be complete. A body cut short at the limit
            // would fail here.
            EXPECT_EQ(reply->body, body) << timeout_ms;
            continue;
        }
#ifdef _WIN32
        EXPECT_EQ(reply.error().to_string(), fmt::format("network error: the request took longer than {} ms", timeout_ms));
#else
        // Only the start is compared, since the elapsed time and the byte count vary from run to
        // run.
        EXPECT_THAT(reply.error().to_string(), testing::StartsWith("network error: Operation timed out after "));
#endif
    }
}

}  // namespace
}  // namespace brimvale::client
