#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::update {

inline constexpr std::string_view k_user_agent = "BrimvaleCompanion/0.4.0";

/// One GET of the updater, on a client made for it alone: redirects are never followed.
struct HttpGet {
    std::string url;
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds total_timeout{15};
    /// Extra request headers, each "name: value".
    std::vector<std::string> headers;
};

enum class BodyControl { Continue, Stop };

/// Called once with the status before the first body byte, or at the end for an empty body.
using StatusHandler = std::function<BodyControl(long status)>;
/// Called with each body chunk of at most 64 KiB, in order.
using ChunkHandler = std::function<BodyControl(std::string_view chunk)>;

struct HttpResult {
    long status = 0;
    /// A handler asked to stop; the rest of the body was not read.
    bool stopped = false;
};

/// Streams one GET through the handlers. The error is the transport's text (name lookup,
/// connection, TLS, time-out, a broken body); a handler's stop is not an error.
[[nodiscard]] std::expected<HttpResult, std::string> http_get(const HttpGet& request, const StatusHandler& on_status,
                                                              const ChunkHandler& on_chunk);

}  // namespace brimvale::update
