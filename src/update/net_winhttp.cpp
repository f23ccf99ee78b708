/*
 * Runs one GET through the platform's HTTP session and feeds the answer to two handlers. The
 * status is kept when the response head arrives and goes to on_status just before the first chunk,
 * or after the transfer if no chunk came. Either handler can stop the transfer, which counts as a
 * result, not an error.
 */
#include "update/net.h"

#include "platform/winhttp.h"

namespace brimvale::update {

std::expected<HttpResult, std::string> http_get(const HttpGet& request, const StatusHandler& on_status,
                                                const ChunkHandler& on_chunk) {
    platform::HttpSession session(k_user_agent);
    platform::HttpSession::Request get;
    get.url = request.url;
    get.connect_timeout = request.connect_timeout;
    get.total_timeout = request.total_timeout;
    for (const std::string& line : request.headers) {
        // Splits at the first colon and drops the spaces after it: "Accept: text/html" gives
        // "Accept" and "text/html", and "X-Empty:" gives an empty value.
        const auto colon = line.find(':');
        const std::size_t value_at = line.find_first_not_of(' ', colon + 1);
        get.headers.emplace_back(line.substr(0, colon), value_at == std::string::npos ? "" : line.substr(value_at));
    }
    HttpResult result;
    bool body_seen = false;
    const auto sent = session.send(
        get,
        [&](const platform::HttpSession::Head& head) {
            result.status = head.status;
            return true;
        },
        [&](std::string_view chunk) {
            // As with the other systems' client: the status is handed over before the first byte.
            if (!body_seen) {
                body_seen = true;
                if (on_status(result.status) == BodyControl::Stop) {
                    result.stopped = true;
                    return false;
                }
            }
            if (on_chunk(chunk) == BodyControl::Stop) {
                result.stopped = true;
                return false;
            }
            return true;
        });
    // Tested before the send's own outcome, so that a stop a handler asked for is not reported as
    // a failed transfer.
    if (result.stopped) return result;
    if (!sent) return std::unexpected(sent.error());
    // A response without a body never reaches the chunk callback, so its status is handed over
    // here.
    if (!body_seen && on_status(result.status) == BodyControl::Stop) result.stopped = true;
    return result;
}

}  // namespace brimvale::update
