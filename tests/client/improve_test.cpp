/*
 * Checks how the client reads the improve setting with its consent text, and how it sends the
 * user's choice. Most tests queue one reply for the shared path, call fetch_improve_state or
 * send_improve_choice, and look at a result with three outcomes: a state, no state, or an error.
 * The other tests rely on the service's built-in behaviour, which knows the token "tok", keeps the
 * setting and compares the consent sent to it. Turning the setting on takes the consent fetched
 * before, while turning it off needs none.
 */
#include "client/improve.h"

#include <gtest/gtest.h>

#include "service_fixture.h"

namespace brimvale::client {
namespace {

using fake::Reply;

constexpr std::string_view k_path = "/api/companion/improve";

class ImproveTest : public SignedInServiceTest {};

TEST_F(ImproveTest, ReadsTheStateFromA200) {
    // Version and hash must both be strings, or there is no state at all. The other fields are
    // lenient: a text that is missing or not a string becomes empty, and improve is true only for
    // the JSON value true, so the string "true" reads as false. A 200 whose body is empty or an
    // array gives no state rather than an error.
    const std::pair<std::string_view, std::optional<ImproveState>> cases[] = {
        {R"({"consent":{"version":"v2","hash":"h2","text":"We may use..."},"improve":true})",
         ImproveState{.consent = {.version = "v2", .hash = "h2", .text = "We may use..."}, .improve = true}},
        {R"({"consent":{"version":"v2","hash":"h2"},"improve":true})",
         ImproveState{.consent = {.version = "v2", .hash = "h2", .text = ""}, .improve = true}},
        {R"({"consent":{"version":"v2","hash":"h2","text":7},"improve":"true"})",
         ImproveState{.consent = {.version = "v2", .hash = "h2", .text = ""}, .improve = false}},
        {R"({"consent":{"version":"v2","hash":"h2"}})",
         ImproveState{.consent = {.version = "v2", .hash = "h2", .text = ""}, .improve = false}},
        {R"({"improve":true})", std::nullopt},
        {R"({"consent":"v2","improve":true})", std::nullopt},
        {R"({"consent":{"version":2,"hash":"h2"}})", std::nullopt},
        {R"({"consent":{"version":"v2"}})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        service->queue_reply("GET", std::string(k_path), Reply::json(200, std::string(body)));
        const auto state = fetch_improve_state(*api, "tok");
        ASSERT_TRUE(state.has_value()) << body << ": " << state.error().to_string();
        EXPECT_EQ(*state, expected) << body;
    }
}

// 401, 403 and 404 mean that there is no state to show, whatever their body. Other failures are
// errors that name the status and the code from the body, or "unknown" when the body has none.
TEST_F(ImproveTest, FetchStatuses) {
    const std::pair<Reply, std::string_view> cases[] = {
        {Reply::json(401, "{}"), "none"},
        {Reply::json(403, "{}"), "none"},
        {Reply::text(404, "<html/>", "text/html"), "none"},
        {Reply::json(402, R"({"error":"payment_required"})"), "server returned 402: payment_required"},
        {Reply::json(400, "{}"), "server returned 400: unknown"},
        {Reply::text(500, "down"), "server returned 500: unknown"},
    };
    for (const auto& [reply, expected] : cases) {
        service->queue_reply("GET", std::string(k_path), reply);
        const auto state = fetch_improve_state(*api, "tok");
        // Folds the three outcomes into one text, so that a single table can cover them.
        const std::string got = state ? (state->has_value() ? "state" : "none") : state.error().to_string();
        EXPECT_EQ(got, expected) << reply.status;
    }
    // The stand-in refuses a token it does not know.
    const auto refused = fetch_improve_state(*api, "stale");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, std::nullopt);
}

TEST_F(ImproveTest, TurningOnNamesTheConsentRead) {
    const auto state = fetch_improve_state(*api, "tok");
    ASSERT_TRUE(state.has_value() && state->has_value());
    // The consent must come from a fetch, because the service compares it with its own when the
    // choice is sent.
    const Consent consent = (*state)->consent;
    EXPECT_EQ(consent.version, "2026-01");
    EXPECT_FALSE((*state)->improve);

    const auto on = send_improve_choice(*api, "tok", ImproveChoice::On, consent);
    ASSERT_TRUE(on.has_value()) << on.error().to_string();
    ASSERT_TRUE(on->has_value());
    EXPECT_TRUE((*on)->improve);
    EXPECT_TRUE(service->improve());
    const auto sent = service->requests_to(std::string(k_path));
    EXPECT_EQ(sent.back().method, "POST");
    // The hash goes out under the name contentHash, and the text itself is not sent back.
    EXPECT_EQ(sent.back().body, R"({"contentHash":"consent-hash-2026-01","on":true,"version":"2026-01"})");

    const auto off = send_improve_choice(*api, "tok", ImproveChoice::Off, std::nullopt);
    ASSERT_TRUE(off.has_value()) << off.error().to_string();
    EXPECT_FALSE(service->improve());
    // Turning off sends only the choice, without consent fields.
    EXPECT_EQ(service->requests_to(std::string(k_path)).back().body, R"({"on":false})");
}

// The missing consent is noticed before anything is sent, so the service records no request.
TEST_F(ImproveTest, TurningOnWithoutConsentSendsNothing) {
    const auto result = send_improve_choice(*api, "tok", ImproveChoice::On, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ClientError::message("read the consent text first"));
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ImproveTest, SendStatuses) {
    // Neither value matches what the service holds, which it answers with 409.
    const Consent consent{.version = "old", .hash = "stale-hash", .text = ""};
    const auto mismatch = send_improve_choice(*api, "tok", ImproveChoice::On, consent);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().to_string(), "server returned 409: consent_mismatch");

    // A refused token is an error when sending, whereas fetching with the same token just gives no
    // state.
    const auto refused = send_improve_choice(*api, "stale", ImproveChoice::Off, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "server returned 401: unauthorized");

    // A 200 without the consent object can't be read as a state. The call still succeeds, and the
    // caller gets an empty value.
    service->queue_reply("POST", std::string(k_path), Reply::json(200, R"({"improve":true})"));
    const auto incomplete = send_improve_choice(*api, "tok", ImproveChoice::Off, std::nullopt);
    ASSERT_TRUE(incomplete.has_value());
    EXPECT_EQ(*incomplete, std::nullopt);
}

}  // namespace
}  // namespace brimvale::client
