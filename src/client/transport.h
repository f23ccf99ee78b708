#pragma once

// Inside the client: one HTTP exchange through the system's HTTP library (libcurl on Linux,
// WinHTTP on Windows), with the same limits on both.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api_client.h"
#include "client/error.h"

namespace brimvale::client::transport {

inline constexpr long k_connect_timeout_ms = 10'000;
inline constexpr long k_request_timeout_ms = 30'000;
inline constexpr long k_storage_timeout_ms = 120'000;

enum class Method { Get, Post, Put };

struct Request {
    Method method = Method::Get;
    std::string url;
    /// Sent as given; an empty value is sent as an empty header.
    std::vector<Header> headers;
    std::string_view body;
    long timeout_ms = k_request_timeout_ms;
    /// False: the body is not kept, and a reply's status is enough even when the body breaks.
    bool keep_body = true;
};

struct Reply {
    std::uint16_t status = 0;
    std::string body;
    /// The first "retry-after" header of the final reply, trimmed.
    std::optional<std::string> retry_after;
};

/// Whether two header names are the same, ASCII letter case aside.
[[nodiscard]] bool equals_ignore_case(std::string_view a, std::string_view b);
/// `s` without spaces, tabs, CRs and LFs at either end.
[[nodiscard]] std::string_view trim_blanks(std::string_view s);

/// The connections of one ApiClient and its copies.
[[nodiscard]] std::shared_ptr<ApiClient::Agent> make_agent();

/// Sends one request. A body over k_max_body_bytes, and every transport failure, is `Network`.
[[nodiscard]] std::expected<Reply, ClientError> perform(ApiClient::Agent& agent, const Request& request);

}  // namespace brimvale::client::transport
