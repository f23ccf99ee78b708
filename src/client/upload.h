#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "client/api_client.h"
#include "client/error.h"

namespace brimvale::client {

inline constexpr std::size_t k_state_cap = 262144;
inline constexpr std::size_t k_live_cap = 8192;
inline constexpr std::size_t k_encounter_cap = 8192;

/// What a JSON upload came to.
struct UploadOutcome {
    enum class Kind { Stored, Unchanged, Unauthorized, RateLimited, Rejected };
    Kind kind = Kind::Stored;
    std::uint64_t retry_after = 0;  // RateLimited: seconds
    std::string message;            // Rejected
    /// Rejected: the reply's HTTP status; 0 when the body was refused without a request.
    std::uint16_t status = 0;

    [[nodiscard]] static UploadOutcome stored() { return {Kind::Stored, 0, {}, 0}; }
    [[nodiscard]] static UploadOutcome unchanged() { return {Kind::Unchanged, 0, {}, 0}; }
    [[nodiscard]] static UploadOutcome unauthorized() { return {Kind::Unauthorized, 0, {}, 0}; }
    [[nodiscard]] static UploadOutcome rate_limited(std::uint64_t seconds) {
        return {Kind::RateLimited, seconds, {}, 0};
    }
    [[nodiscard]] static UploadOutcome rejected(std::string message, std::uint16_t status = 0) {
        return {Kind::Rejected, 0, std::move(message), status};
    }

    /// The printed form: "Stored", "RateLimited(60)", "Rejected(\"409 stale\")".
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const UploadOutcome&, const UploadOutcome&) = default;
};

/// Posts ready JSON text with the token. A body longer than `cap` bytes is `Rejected` without a
/// request. 200 is `Unchanged` when the reply says {"unchanged": true}, else `Stored`; 201
/// `Stored`; 401/403 `Unauthorized`; 429 `RateLimited` (Retry-After, else 60 s); anything else
/// `Rejected` "<status> <error code>". Errors are those of `post_json`.
[[nodiscard]] std::expected<UploadOutcome, ClientError> upload_json(const ApiClient& client, std::string_view path,
                                                                    std::string_view token, std::string_view body,
                                                                    std::size_t cap);

/// "/api/companion/state", at most 262144 bytes.
[[nodiscard]] std::expected<UploadOutcome, ClientError> upload_state(const ApiClient& client, std::string_view token,
                                                                     std::string_view body);
/// "/api/companion/live", at most 8192 bytes.
[[nodiscard]] std::expected<UploadOutcome, ClientError> upload_live(const ApiClient& client, std::string_view token,
                                                                    std::string_view body);
/// "/api/companion/encounters", at most 8192 bytes.
[[nodiscard]] std::expected<UploadOutcome, ClientError> upload_encounter(const ApiClient& client,
                                                                         std::string_view token,
                                                                         std::string_view body);

/// True when `body` is an object whose "unchanged" is the boolean true.
[[nodiscard]] bool says_unchanged(const json::Value& body);

/// The seconds of a 429: the reply's Retry-After, else 60.
[[nodiscard]] std::uint64_t rate_limit_seconds(const ApiResponse& response);

}  // namespace brimvale::client
