#pragma once

// Windows only: HTTPS through the system's WinHTTP, for the service client and the updater.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale::platform {

/// One WinHTTP session: its connections are kept and reused by the requests sent through it.
/// TLS peers are checked against the system's certificate store, redirects are never followed
/// and no proxy is used. Any thread may send through it.
class HttpSession {
public:
    explicit HttpSession(std::string_view user_agent);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    struct Request {
        std::string_view method = "GET";
        /// An absolute http or https URL.
        std::string_view url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string_view body;
        std::chrono::milliseconds connect_timeout{10'000};
        /// For the whole exchange, body included: send() returns by then, whatever the peer sends.
        std::chrono::milliseconds total_timeout{30'000};
    };
    struct Head {
        std::uint16_t status = 0;
        std::optional<std::string> retry_after;
    };
    /// Called once with the reply's status line and headers; false stops before the body.
    using HeadHandler = std::function<bool(const Head&)>;
    /// Called with each piece of the body, in order; false stops reading it.
    using ChunkHandler = std::function<bool(std::string_view)>;

    /// Sends the request and streams the reply through the handlers. The error is the
    /// transport's text (name lookup, connection, TLS, time-out, a broken body); a handler's
    /// stop is not an error.
    [[nodiscard]] std::expected<void, std::string> send(const Request& request, const HeadHandler& on_head,
                                                       const ChunkHandler& on_chunk);

private:
    void* m_session;  // HINTERNET
};

}  // namespace brimvale::platform
