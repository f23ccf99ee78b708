#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/error.h"
#include "json/value.h"

namespace brimvale::client {

/// The program version sent to the service, compiled in.
inline constexpr std::string_view k_app_version = "0.4.0";
inline constexpr std::string_view k_user_agent = "ThistlemarCompanion/0.4.0";

/// Largest reply body read; a longer one is a network error.
inline constexpr std::size_t k_max_body_bytes = 10'485'760;

/// One reply of the service, for every HTTP status.
struct ApiResponse {
    std::uint16_t status = 0;
    /// The body as one JSON value; null when empty or not JSON.
    json::Value body;
    /// The body as received (invalid UTF-8 replaced), for readers that must see duplicate keys.
    std::string text;
    std::optional<std::uint64_t> retry_after;
};

using Header = std::pair<std::string, std::string>;
using FormField = std::pair<std::string, std::string>;

/// The handle for one server origin through which every request goes. Holds no token.
/// Requests block, are never retried and never follow redirects; TLS peers are verified
/// against the system's CA bundle. Copies share the same connections; any thread may use it.
class ApiClient {
public:
    /// `origin` as `normalize_origin` returned it; kept unchanged.
    explicit ApiClient(std::string origin);
    ~ApiClient();
    ApiClient(const ApiClient&);
    ApiClient& operator=(const ApiClient&);
    ApiClient(ApiClient&&) noexcept;
    ApiClient& operator=(ApiClient&&) noexcept;

    [[nodiscard]] const std::string& origin() const { return m_origin; }

    /// Hears the outcome of each later request to the origin through this client and the copies
    /// made of it afterwards: the network error, or none when the service answered with any
    /// status. Called on the requesting thread before the request returns.
    using ReachabilityListener = std::function<void(const ClientError* network_error)>;
    void listen(ReachabilityListener listener);

    /// GET origin + path with the bearer token and the app headers.
    [[nodiscard]] std::expected<ApiResponse, ClientError> get_json(std::string_view path, std::string_view token) const;
    /// POST of URL-encoded fields, without token or app headers.
    [[nodiscard]] std::expected<ApiResponse, ClientError> post_form(std::string_view path,
                                                                    const std::vector<FormField>& fields) const;
    /// POST of `body` (JSON text, sent unchanged) with the bearer token and the app headers.
    [[nodiscard]] std::expected<ApiResponse, ClientError> post_json(std::string_view path, std::string_view token,
                                                                    std::string_view body) const;
    /// PUT of `body` to an absolute URL with only the caller's headers (any "content-length" among
    /// them is left out, and so is a name that is no HTTP token or a value with a control
    /// character), 120 s timeout. The status of any HTTP reply, or `Network`.
    [[nodiscard]] std::expected<std::uint16_t, ClientError> put_storage(std::string_view url,
                                                                        const std::vector<Header>& headers,
                                                                        std::string_view body) const;

    struct Agent;

private:
    [[nodiscard]] std::expected<ApiResponse, ClientError> heard(std::expected<ApiResponse, ClientError> response) const;

    std::string m_origin;
    std::shared_ptr<Agent> m_agent;
    std::shared_ptr<const ReachabilityListener> m_listener;
};

/// Replaces the process-wide addon version and flavour sent with `get_json` and `post_json`,
/// both cleaned by `clean_header_value`; an empty value drops its header.
void set_addon_headers(std::string_view addon_version, std::string_view flavor);

/// The first 32 characters of `value` that are ASCII letters, digits, "+", "-", "." or "_".
[[nodiscard]] std::string clean_header_value(std::string_view value);

/// True for a bearer token of RFC 6750's characters: letters, digits, "-", ".", "_", "~", "+"
/// and "/", then any number of "=".
[[nodiscard]] bool is_bearer_token(std::string_view token);

/// A "retry-after" value as whole seconds: an optional "+" and decimal digits only, blanks
/// around allowed; none for anything else (dates, signs, fractions, overflow).
[[nodiscard]] std::optional<std::uint64_t> parse_retry_after(std::string_view value);

}  // namespace brimvale::client
