#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "client/api_client.h"
#include "client/error.h"

namespace brimvale::client {

/// Largest compressed raw log offered to the service.
inline constexpr std::size_t k_max_raw_log_bytes = 5'242'880;

/// The object-storage provider's host suffix (a dot and its cloud domain) and the label of its
/// storage service, which storage hosts carry between dots. Only such hosts, or the service's
/// own origin, may receive raw-log bytes.
inline constexpr std::string_view k_storage_domain_suffix = ".vaultcloud.io";
inline constexpr std::string_view k_storage_service_label = "os";

/// What a raw-log upload came to.
struct RawLogOutcome {
    enum class Kind { Uploaded, Unchanged, ConsentRequired, TooLarge, MonthlyQuota, Unauthorized, RateLimited, Rejected };
    Kind kind = Kind::Uploaded;
    std::uint64_t retry_after = 0;  // RateLimited: seconds
    std::string message;            // Rejected

    [[nodiscard]] static RawLogOutcome of(Kind kind) { return {kind, 0, {}}; }
    [[nodiscard]] static RawLogOutcome rate_limited(std::uint64_t seconds) { return {Kind::RateLimited, seconds, {}}; }
    [[nodiscard]] static RawLogOutcome rejected(std::string message) { return {Kind::Rejected, 0, std::move(message)}; }

    /// The printed form: "Uploaded", "RateLimited(60)", "Rejected(\"storage 403\")".
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const RawLogOutcome&, const RawLogOutcome&) = default;
};

/// Shares one pull's gzip-compressed raw log: asks "/api/companion/raw-log-url" for a storage
/// address, PUTs the bytes there without the token (only to a trusted address), and confirms
/// after a 2xx from storage. Logs over 5 MiB are `TooLarge` without a request. Errors are the
/// transport failures of the first request and of the storage PUT.
[[nodiscard]] std::expected<RawLogOutcome, ClientError> upload_raw_log(const ApiClient& client,
                                                                       std::string_view token,
                                                                       std::string_view pull_id,
                                                                       std::string_view compressed,
                                                                       std::string_view sha256_hex);

/// True when `url` lies under `origin` + "/", or is https on a host of the storage provider.
[[nodiscard]] bool is_trusted_upload_url(std::string_view origin, std::string_view url);

}  // namespace brimvale::client
