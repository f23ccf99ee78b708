#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/api_client.h"
#include "client/error.h"

namespace brimvale::json {
template <typename R>
struct RecordTable;
}

namespace brimvale::client {

/// The service's reply to a device-code request, texts kept as sent.
struct DeviceCode {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::optional<std::string> verification_uri_complete;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 5;

    static const json::RecordTable<DeviceCode>& json_record();
};

/// The result of one token poll.
struct TokenPoll {
    enum class Kind { Pending, SlowDown, Token };
    Kind kind = Kind::Pending;
    std::string token;  // Token only
};

/// What `poll_device_token` waits and reads time with; tests pass a fake clock.
struct PollTiming {
    std::function<void(std::chrono::seconds)> wait;
    std::function<std::chrono::steady_clock::time_point()> now;

    /// Real sleeping on the monotonic clock.
    [[nodiscard]] static PollTiming real();
};

/// Asks the service for a device code ("/api/companion/device/code"). A 200 reply that is not a
/// `DeviceCode` (object or array form) gives `Unexpected` with the reader's message; any other
/// status gives `Server`.
[[nodiscard]] std::expected<DeviceCode, ClientError> request_device_code(const ApiClient& client,
                                                                         std::string_view device_name,
                                                                         std::string_view platform,
                                                                         std::string_view app_version);

/// One token poll ("/api/companion/device/token"). A 200 reply needs a string "access_token"
/// (`Unexpected` "no access_token"), and an empty one would link nobody (`Unexpected`
/// "empty access_token"). Error codes, whatever the status, map to Pending, SlowDown, `Expired`,
/// `Denied`, else `Server`.
[[nodiscard]] std::expected<TokenPoll, ClientError> poll_device_token_once(const ApiClient& client,
                                                                           std::string_view device_code);

/// Polls until the user approves (the token), denies, the code expires or any error arrives.
/// Waits one interval (at least 1 s) before each poll; "slow_down" adds 5 s for good.
[[nodiscard]] std::expected<std::string, ClientError> poll_device_token(const ApiClient& client,
                                                                        const DeviceCode& code,
                                                                        const PollTiming& timing);

/// The account name the token belongs to ("/api/companion/me"); none when the service refuses
/// the token (401, 403) or names nobody; `Server` for other statuses.
[[nodiscard]] std::expected<std::optional<std::string>, ClientError> fetch_account_name(const ApiClient& client,
                                                                                        std::string_view token);

/// Asks the service to revoke the token; true when it no longer honours it (200 or 401).
[[nodiscard]] std::expected<bool, ClientError> revoke_token(const ApiClient& client, std::string_view token);

}  // namespace brimvale::client
