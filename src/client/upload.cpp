/*
 * Sends finished JSON text to the service and reduces each reply to an UploadOutcome. The three
 * endpoint functions differ only in path and size cap and hand everything to upload_json, which
 * checks the size, posts, and maps the HTTP status. Replies of any status come back as outcomes,
 * while the error side of the result carries only what post_json itself reports.
 */
#include "client/upload.h"

#include <fmt/format.h>

namespace brimvale::client {
namespace {

constexpr std::uint64_t k_default_retry_after = 60;

}  // namespace

std::string UploadOutcome::to_string() const {
    switch (kind) {
    case Kind::Stored: return "Stored";
    case Kind::Unchanged: return "Unchanged";
    case Kind::Unauthorized: return "Unauthorized";
    case Kind::RateLimited: return fmt::format("RateLimited({})", retry_after);
    case Kind::Rejected: return fmt::format("Rejected({})", quote_debug(message));
    }
    // Every enumerator returns above, so this is reached only when kind holds some other value.
    return {};
}

bool says_unchanged(const json::Value& body) {
    const json::Value* unchanged = body.find("unchanged");
    // The type test comes before as_bool, so a number or a string under "unchanged" counts as not
    // unchanged.
    return unchanged != nullptr && unchanged->is_bool() && unchanged->as_bool();
}

std::uint64_t rate_limit_seconds(const ApiResponse& response) {
    // The default replaces only an absent value; a retry_after of 0 stays 0.
    return response.retry_after.value_or(k_default_retry_after);
}

std::expected<UploadOutcome, ClientError> upload_json(const ApiClient& client, std::string_view path,
                                                      std::string_view token, std::string_view body, std::size_t cap) {
    // A body of exactly cap bytes is still sent. With k_live_cap, 8192 bytes pass and 8193 give
    // "body is 8193 bytes (max 8192)" with status 0.
    if (body.size() > cap) {
        return UploadOutcome::rejected(fmt::format("body is {} bytes (max {})", body.size(), cap));
    }
    auto response = client.post_json(path, token, body);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    switch (response->status) {
    case 200: return says_unchanged(response->body) ? UploadOutcome::unchanged() : UploadOutcome::stored();
    // A 201 is Stored whatever its body says; only a 200 is searched for "unchanged".
    case 201: return UploadOutcome::stored();
    case 401:
    case 403: return UploadOutcome::unauthorized();
    case 429: return UploadOutcome::rate_limited(rate_limit_seconds(*response));
    default:
        // Other 2xx replies, such as 204, land here too. The status is passed on its own as well,
        // so callers need not parse it out of the message.
        return UploadOutcome::rejected(fmt::format("{} {}", response->status, error_code(response->body)),
                                       response->status);
    }
}

std::expected<UploadOutcome, ClientError> upload_state(const ApiClient& client, std::string_view token,
                                                       std::string_view body) {
    return upload_json(client, "/api/companion/state", token, body, k_state_cap);
}

std::expected<UploadOutcome, ClientError> upload_live(const ApiClient& client, std::string_view token,
                                                      std::string_view body) {
    return upload_json(client, "/api/companion/live", token, body, k_live_cap);
}

std::expected<UploadOutcome, ClientError> upload_encounter(const ApiClient& client, std::string_view token,
                                                           std::string_view body) {
    return upload_json(client, "/api/companion/encounters", token, body, k_encounter_cap);
}

}  // namespace brimvale::client
