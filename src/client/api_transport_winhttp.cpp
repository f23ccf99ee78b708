/*
 * Carries one API request over the shared WinHTTP session and gathers the answer into a Reply. The
 * request is copied into the session's own form, then two callbacks record the status, retry time
 * and body while send runs. What they recorded, together with send's result, decides between a
 * reply and a network error.
 */
#include "client/transport.h"

#include <fmt/format.h>

#include "platform/winhttp.h"

namespace brimvale::client {

// One WinHTTP session per client and its copies: it keeps the connections for reuse.
struct ApiClient::Agent {
    platform::HttpSession session{k_user_agent};
};

std::shared_ptr<ApiClient::Agent> transport::make_agent() { return std::make_shared<ApiClient::Agent>(); }

std::expected<transport::Reply, ClientError> transport::perform(ApiClient::Agent& agent, const Request& request) {
    platform::HttpSession::Request sent;
    switch (request.method) {
    case Method::Get: sent.method = "GET"; break;
    case Method::Post: sent.method = "POST"; break;
    case Method::Put: sent.method = "PUT"; break;
    }
    sent.url = request.url;
    sent.headers = request.headers;
    sent.body = request.body;
    sent.connect_timeout = std::chrono::milliseconds(k_connect_timeout_ms);
    sent.total_timeout = std::chrono::milliseconds(request.timeout_ms);

    Reply reply;
    bool over_cap = false;
    const auto done = agent.session.send(
        sent,
        [&](const platform::HttpSession::Head& head) {
            reply.status = head.status;
            if (head.retry_after) reply.retry_after = *head.retry_after;
            return request.keep_body;
        },
        [&](std::string_view chunk) {
            // Tested before the append, so the kept body never exceeds the cap; a body of exactly
            // k_max_body_bytes passes.
            if (reply.body.size() + chunk.size() > k_max_body_bytes) {
                over_cap = true;
                return false;
            }
            reply.body.append(chunk);
            return true;
        });
    if (over_cap) {
        return std::unexpected(ClientError::network(fmt::format("response body is larger than {} bytes", k_max_body_bytes)));
    }
    // A caller that drops the body needs just the status, so a failure after the head callback has
    // set it still counts as a reply.
    const bool status_is_enough = !request.keep_body && reply.status > 0;
    if (!done && !status_is_enough) return std::unexpected(ClientError::network(done.error()));
    return reply;
}

}  // namespace brimvale::client
