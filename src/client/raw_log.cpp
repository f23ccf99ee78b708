/*
 * Offers a compressed log to the service and, if asked, puts the bytes into storage.
 * upload_raw_log announces the size and hash first; a 201 answer leads to upload_to_storage, which
 * checks the given URL, sends the bytes and reports back to the same path. Refusals become a
 * RawLogOutcome, while a ClientError is left for requests that failed to get an answer.
 */
#include "client/raw_log.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "client/upload.h"
#include "json/value.h"
#include "json/write.h"

namespace brimvale::client {
namespace {

constexpr std::string_view k_raw_log_path = "/api/companion/raw-log-url";

static_assert(k_storage_domain_suffix.size() == 14 && k_storage_service_label.size() == 2);

bool is_storage_host_char(char c) {
    return base::is_ascii_alnum(c) || c == '-' || c == '.';
}

// Serves both the announcement and the confirmation, which differ only in "uploaded"; the member
// is left out, not set to false, in the first.
std::string raw_log_body(std::string_view pull_id, std::size_t bytes, std::string_view sha256_hex, bool uploaded) {
    json::Object body;
    body["bytes"] = json::Value(bytes);
    body["pullId"] = json::Value(pull_id);
    body["sha256"] = json::Value(sha256_hex);
    if (uploaded) {
        body["uploaded"] = json::Value(true);
    }
    return json::write_compact(json::Value(std::move(body)));
}

// The string members of the reply's "headers" object, in key order.
std::vector<Header> storage_headers(const json::Value& reply) {
    std::vector<Header> headers;
    const json::Value* given = reply.find("headers");
    if (given == nullptr || !given->is_object()) {
        return headers;
    }
    for (const auto& [name, value] : given->as_object()) {
        if (value.is_string()) {
            headers.emplace_back(name, value.as_string());
        }
    }
    return headers;
}

// Step 201 of the exchange: the bytes go to storage, then the service hears of it.
std::expected<RawLogOutcome, ClientError> upload_to_storage(const ApiClient& client, std::string_view token,
                                                            const json::Value& reply, std::string_view pull_id,
                                                            std::string_view compressed, std::string_view sha256_hex) {
    const json::Value* url = reply.find("url");
    if (url == nullptr || !url->is_string()) {
        return RawLogOutcome::rejected("no upload URL");
    }
    const std::vector<Header> headers = storage_headers(reply);
    // Must come before put_storage: the URL and headers are taken from the reply, and nothing is
    // sent to a host that fails the check.
    if (!is_trusted_upload_url(client.origin(), url->as_string())) {
        return RawLogOutcome::rejected("upload URL is not Brimvale storage");
    }
    auto status = client.put_storage(url->as_string(), headers, compressed);
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    // Any 2xx counts as stored. Another status is a Rejected outcome such as "storage 403", unlike
    // a transport failure, which is returned as an error above.
    if (*status < 200 || *status > 299) {
        return RawLogOutcome::rejected(fmt::format("storage {}", *status));
    }
    // The bytes are in storage; a lost confirmation changes nothing for the caller.
    (void)client.post_json(k_raw_log_path, token, raw_log_body(pull_id, compressed.size(), sha256_hex, true));
    return RawLogOutcome::of(RawLogOutcome::Kind::Uploaded);
}

}  // namespace

std::string RawLogOutcome::to_string() const {
    switch (kind) {
    case Kind::Uploaded: return "Uploaded";
    case Kind::Unchanged: return "Unchanged";
    case Kind::ConsentRequired: return "ConsentRequired";
    case Kind::TooLarge: return "TooLarge";
    case Kind::MonthlyQuota: return "MonthlyQuota";
    case Kind::Unauthorized: return "Unauthorized";
    case Kind::RateLimited: return fmt::format("RateLimited({})", retry_after);
    case Kind::Rejected: return fmt::format("Rejected({})", quote_debug(message));
    }
    return {};
}

std::expected<RawLogOutcome, ClientError> upload_raw_log(const ApiClient& client, std::string_view token,
                                                         std::string_view pull_id, std::string_view compressed,
                                                         std::string_view sha256_hex) {
    using Kind = RawLogOutcome::Kind;
    // Checked locally so that an oversized log costs no request; exactly k_max_raw_log_bytes is
    // still allowed.
    if (compressed.size() > k_max_raw_log_bytes) {
        return RawLogOutcome::of(Kind::TooLarge);
    }
    auto response =
        client.post_json(k_raw_log_path, token, raw_log_body(pull_id, compressed.size(), sha256_hex, false));
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    const std::string code = error_code(response->body);
    switch (response->status) {
    case 200:
        // A 200 is accepted only when the body says unchanged, because no upload URL is followed
        // on this path. Otherwise it is rejected, as "200 unknown" if the body has no "error"
        // string.
        if (says_unchanged(response->body)) {
            return RawLogOutcome::of(Kind::Unchanged);
        }
        return RawLogOutcome::rejected(fmt::format("200 {}", code));
    case 201: return upload_to_storage(client, token, response->body, pull_id, compressed, sha256_hex);
    case 401: return RawLogOutcome::of(Kind::Unauthorized);
    // The same status has two meanings, told apart by the error code; an unfamiliar code falls
    // back to Unauthorized here and to TooLarge for 413.
    case 403: return RawLogOutcome::of(code == "consent_required" ? Kind::ConsentRequired : Kind::Unauthorized);
    case 413: return RawLogOutcome::of(code == "monthly_quota" ? Kind::MonthlyQuota : Kind::TooLarge);
    case 429: return RawLogOutcome::rate_limited(rate_limit_seconds(*response));
    default: return RawLogOutcome::rejected(fmt::format("{} {}", response->status, code));
    }
}

bool is_trusted_upload_url(std::string_view origin, std::string_view url) {
    // The slash right after the origin ends the host there: an origin ending in "example" does not
    // match a URL that goes on with ".net". The size test comes first so that the index stays in
    // range.
    if (url.size() > origin.size() && url.starts_with(origin) && url[origin.size()] == '/') {
        return true;
    }
    constexpr std::string_view k_https = "https://";
    if (!url.starts_with(k_https)) {
        return false;
    }
    std::string_view host = url.substr(k_https.size());
    // The host runs up to the first "/" or "?", or to the end of the URL when there is neither.
    host = host.substr(0, host.find_first_of("/?"));
    // This set has no "@", ":" or "#", so a URL with user information, a port or a fragment
    // directly after the host is refused and cannot disguise where the host ends.
    if (!std::all_of(host.begin(), host.end(), is_storage_host_char)) {
        return false;
    }
    // The dots on both sides make the search match a whole label, not part of a longer one, and
    // never the host's first label. The ".." test below refuses empty labels between dots.
    const std::string label = fmt::format(".{}.", k_storage_service_label);
    return host.size() >= k_storage_domain_suffix.size() && host.ends_with(k_storage_domain_suffix) &&
           host.find(label) != std::string_view::npos && host.find("..") == std::string_view::npos;
}

}  // namespace brimvale::client
