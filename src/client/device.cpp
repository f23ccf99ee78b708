/*
 * Links this program to an account by a device code, then uses or revokes the resulting token.
 * request_device_code gets the code, poll_device_token repeats single polls until one yields a
 * token, an error or expiry, and the remaining two calls take that token. Each call hands a
 * transport error on unchanged and turns an unwelcome reply into a ClientError. Time comes only
 * through PollTiming inside the polling loop, so the loop can run without real sleeping.
 */
#include "client/device.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "json/record.h"

namespace brimvale::client {
namespace {

constexpr std::string_view k_client_id = "thistlemar-companion";
constexpr std::uint64_t k_slow_down_step = 5;
// The service may send "interval": 0; polling back to back would hammer it until the code expires.
constexpr std::uint64_t k_min_interval = 1;
// Longest wait handed to the caller: its nanoseconds still fit a signed 64-bit count.
constexpr std::uint64_t k_max_wait_seconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1'000'000'000;

// Compares by subtraction because a + b could already have wrapped: with b = 5, an a above the
// maximum minus 5 gives the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// now + seconds on the monotonic clock, or the clock's end when that is past it.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now, std::uint64_t seconds) {
    using Clock = std::chrono::steady_clock;
    // Whole seconds left before the clock's last value; the cast drops the fraction, so the sum
    // below cannot pass the end.
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) {
        return Clock::time_point::max();
    }
    return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace

const json::RecordTable<DeviceCode>& DeviceCode::json_record() {
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // until the program ends.
    static const json::RecordTable<DeviceCode> table(
        "DeviceCode", {
                          json::field<&DeviceCode::device_code>("device_code", json::Missing::Required),
                          json::field<&DeviceCode::user_code>("user_code", json::Missing::Required),
                          json::field<&DeviceCode::verification_uri>("verification_uri", json::Missing::Required),
                          json::field<&DeviceCode::verification_uri_complete>("verification_uri_complete",
                                                                              json::Missing::Absent),
                          json::field<&DeviceCode::expires_in>("expires_in", json::Missing::Required),
                          json::field<&DeviceCode::interval>("interval", json::Missing::Default),
                      });
    return table;
}

PollTiming PollTiming::real() {
    return {
        .wait = [](std::chrono::seconds seconds) { std::this_thread::sleep_for(seconds); },
        .now = [] { return std::chrono::steady_clock::now(); },
    };
}

std::expected<DeviceCode, ClientError> request_device_code(const ApiClient& client, std::string_view device_name,
                                                           std::string_view platform, std::string_view app_version) {
    const std::vector<FormField> fields = {
        {"client_id", std::string(k_client_id)},    {"scope", "companion:write"},
        {"device_name", std::string(device_name)}, {"platform", std::string(platform)},
        {"app_version", std::string(app_version)},
    };
    auto response = client.post_form("/api/companion/device/code", fields);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // The status is judged before the shape, so a refusal reports the service's error code and not
    // a parsing failure.
    if (response->status != 200) {
        return std::unexpected(ClientError::server(error_code(response->body), response->status));
    }
    // A body that is no JSON at all arrives as null; otherwise the text is read again, since
    // only the text reader sees a key given twice.
    if (response->body.is_null()) {
        return std::unexpected(ClientError::unexpected(json::invalid_type(response->body, "struct DeviceCode")));
    }
    auto code = json::record_from_text<DeviceCode>(response->text);
    if (!code) {
        return std::unexpected(ClientError::unexpected(code.error().to_string()));
    }
    return std::move(*code);
}

std::expected<TokenPoll, ClientError> poll_device_token_once(const ApiClient& client, std::string_view device_code) {
    const std::vector<FormField> fields = {
        {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
        {"device_code", std::string(device_code)},
        {"client_id", std::string(k_client_id)},
    };
    auto response = client.post_form("/api/companion/device/token", fields);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    if (response->status == 200) {
        const json::Value* token = response->body.find("access_token");
        if (token == nullptr || !token->is_string()) {
            return std::unexpected(ClientError::unexpected("no access_token"));
        }
        if (token->as_string().empty()) {
            return std::unexpected(ClientError::unexpected("empty access_token"));
        }
        // It goes into a header of every later request; a line break there would add headers.
        if (!is_bearer_token(token->as_string())) {
            return std::unexpected(ClientError::unexpected("access_token is not a bearer token"));
        }
        return TokenPoll{.kind = TokenPoll::Kind::Token, .token = std::string(token->as_string())};
    }
    // From here the code decides and the status is only passed on: a 400 with "slow_down" gives
    // SlowDown, while a 500 without an "error" string gives a Server error holding "unknown" and
    // 500.
    std::string code = error_code(response->body);
    if (code == "authorization_pending") {
        return TokenPoll{.kind = TokenPoll::Kind::Pending, .token = {}};
    }
    if (code == "slow_down") {
        return TokenPoll{.kind = TokenPoll::Kind::SlowDown, .token = {}};
    }
    if (code == "expired_token") {
        return std::unexpected(ClientError::expired());
    }
    if (code == "access_denied") {
        return std::unexpected(ClientError::denied());
    }
    return std::unexpected(ClientError::server(std::move(code), response->status));
}

std::expected<std::string, ClientError> poll_device_token(const ApiClient& client, const DeviceCode& code,
                                                          const PollTiming& timing) {
    // Fixed once, before the first wait, so time spent waiting and inside requests counts against
    // the code's lifetime.
    const auto deadline = deadline_after(timing.now(), code.expires_in);
    std::uint64_t interval = code.interval;
    for (;;) {
        // Only the wait is clamped, not the stored interval: an interval of 0 waits 1 second, and
        // after a "slow_down" it becomes 5, not 6. The upper bound also keeps the cast to a signed
        // count in range.
        const std::uint64_t wait = std::min(std::max(interval, k_min_interval), k_max_wait_seconds);
        timing.wait(std::chrono::seconds(static_cast<std::int64_t>(wait)));
        // Checked after the wait and before the request, so a code past its deadline is not sent.
        // The last wait is not shortened: with expires_in 12, interval 5 and instant replies,
        // polls go out at 5 and 10 seconds and expiry is reported at 15.
        if (timing.now() > deadline) {
            return std::unexpected(ClientError::expired());
        }
        auto poll = poll_device_token_once(client, code.device_code);
        if (!poll) {
            return std::unexpected(std::move(poll.error()));
        }
        switch (poll->kind) {
        case TokenPoll::Kind::Token: return std::move(poll->token);
        // The longer interval carries into the following rounds: 5, then 10, then 15 with two such
        // answers. Saturation keeps a huge interval from wrapping round to a short one.
        case TokenPoll::Kind::SlowDown: interval = saturating_add(interval, k_slow_down_step); break;
        case TokenPoll::Kind::Pending: break;
        }
    }
}

std::expected<std::optional<std::string>, ClientError> fetch_account_name(const ApiClient& client,
                                                                          std::string_view token) {
    auto response = client.get_json("/api/companion/me", token);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    if (response->status == 200) {
        const json::Value* user = response->body.find("user");
        // Either level may be missing; a reply without a string name is a success holding an empty
        // optional, not an error.
        const json::Value* name = user != nullptr ? user->find("name") : nullptr;
        if (name == nullptr || !name->is_string()) {
            return std::optional<std::string>();
        }
        return std::optional<std::string>(name->as_string());
    }
    if (response->status == 401 || response->status == 403) {
        return std::optional<std::string>();
    }
    return std::unexpected(ClientError::server(error_code(response->body), response->status));
}

std::expected<bool, ClientError> revoke_token(const ApiClient& client, std::string_view token) {
    auto response = client.post_json("/api/companion/token/revoke", token, "{}");
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // A 401 counts as success because the service already refuses the token. Other statuses give
    // false rather than an error, so a caller must look at the value as well as at the expected.
    return response->status == 200 || response->status == 401;
}

}  // namespace brimvale::client
