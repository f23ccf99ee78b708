/*
 * Builds the HTTP requests for the service and turns the replies into ApiResponse values or
 * errors. get_json, post_form and post_json each assemble headers and body, run
 * transport::perform, convert the reply and pass the outcome through heard, which informs the
 * listener. put_storage goes to a caller's URL instead and skips both the conversion and the
 * listener. The addon version and flavour are process-wide state behind a mutex, written by
 * set_addon_headers and copied into the get_json and post_json requests.
 */
#include "client/api_client.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/utf8.h"
#include "client/transport.h"
#include "json/parse.h"

namespace brimvale::client {

bool transport::equals_ignore_case(std::string_view a, std::string_view b) {
    return base::equals_ignoring_ascii_case(a, b);
}

std::string_view transport::trim_blanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

namespace {

using transport::equals_ignore_case;
using transport::trim_blanks;

using transport::Method;
using transport::Reply;
using transport::Request;

constexpr std::size_t k_max_header_value = 32;

// Both strings are guarded by mutex; an empty one means that its header is not sent.
struct AddonHeaderInfo {
    std::mutex mutex;
    std::string addon_version;
    std::string flavor;
};

AddonHeaderInfo& addon_header_info() {
    static AddonHeaderInfo info;
    return info;
}


// RFC 9110 tchar: what a header name may hold.
bool is_token_char(char c) {
    return base::is_ascii_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_http_token(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_token_char); }

// Control characters other than TAB would end the header line or confuse the peer.
bool has_control_character(std::string_view s) {
    return std::ranges::any_of(s, [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; unsigned, they pass, so UTF-8 values are kept.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

/// A name that is no HTTP token, or a value with a control character, is not sent: it could
/// split into further headers.
std::vector<Header> sendable(std::vector<Header> headers) {
    std::erase_if(headers, [](const Header& h) { return !is_http_token(h.first) || has_control_character(h.second); });
    return headers;
}

// application/x-www-form-urlencoded, as browsers write it.
void append_form_encoded(std::string& out, std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    // Works on bytes, so a multi-byte character becomes several escapes: in UTF-8, "a b&é" gives
    // "a+b%26%C3%A9".
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (base::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(k_hex[u >> 4]);
            out.push_back(k_hex[u & 0xF]);
        }
    }
}

std::string form_encode(const std::vector<FormField>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // After the first field out holds at least its "=", so the separator is added even when
        // that field was empty.
        if (!out.empty()) {
            out.push_back('&');
        }
        append_form_encoded(out, name);
        out.push_back('=');
        append_form_encoded(out, value);
    }
    return out;
}

void add_app_headers(std::vector<Header>& headers) {
    std::string addon_version;
    std::string flavor;
    {
        // The values are copied under the lock and used after it is released, so both come from
        // the same set_addon_headers call.
        AddonHeaderInfo& info = addon_header_info();
        const std::lock_guard lock(info.mutex);
        addon_version = info.addon_version;
        flavor = info.flavor;
    }
    headers.emplace_back("x-brimvale-app-version", k_app_version);
    if (!addon_version.empty()) {
        headers.emplace_back("x-brimvale-addon-version", addon_version);
    }
    if (!flavor.empty()) {
        headers.emplace_back("x-brimvale-flavor", flavor);
    }
}

}  // namespace

namespace {

ApiResponse to_api_response(const Reply& reply) {
    ApiResponse response;
    response.status = reply.status;
    if (reply.retry_after) {
        response.retry_after = parse_retry_after(*reply.retry_after);
    }
    // Parsing reads the repaired text, not the raw bytes. A body that does not parse is no error:
    // response.body keeps its initial value and the caller still gets status and text.
    response.text = base::decode_utf8_lossy(reply.body);
    if (auto value = json::parse(response.text)) {
        response.body = std::move(*value);
    }
    return response;
}

std::expected<ApiResponse, ClientError> to_api_response(const std::expected<Reply, ClientError>& reply) {
    if (!reply) {
        return std::unexpected(reply.error());
    }
    return to_api_response(*reply);
}

}  // namespace

ApiClient::ApiClient(std::string origin) : m_origin(std::move(origin)), m_agent(transport::make_agent()) {}
ApiClient::~ApiClient() = default;
// Copies the shared pointers, so both clients use one agent and one listener.
ApiClient::ApiClient(const ApiClient&) = default;
ApiClient& ApiClient::operator=(const ApiClient&) = default;
// Moving empties m_agent, which the request methods dereference, so a moved-from client must be
// assigned again before it sends anything.
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;

void ApiClient::listen(ReachabilityListener listener) {
    // Replaces this client's pointer only; copies made earlier keep the listener they had.
    m_listener = std::make_shared<const ReachabilityListener>(std::move(listener));
}

// Returns the outcome unchanged after telling the listener. A reply with status 500 still counts
// as reachable and is reported with a null pointer; an error of a kind other than Network is not
// reported. The error pointer refers to the local response, so a listener must not keep it.
std::expected<ApiResponse, ClientError> ApiClient::heard(std::expected<ApiResponse, ClientError> response) const {
    if (!m_listener) return response;
    if (response) {
        (*m_listener)(nullptr);
    } else if (response.error().kind == ClientError::Kind::Network) {
        (*m_listener)(&response.error());
    }
    return response;
}

std::expected<ApiResponse, ClientError> ApiClient::get_json(std::string_view path, std::string_view token) const {
    // sendable drops this header whole if the token holds a control character, and the request
    // then goes out without authorization.
    std::vector<Header> headers{{"authorization", fmt::format("Bearer {}", token)}};
    add_app_headers(headers);
    const Request request{
        .method = Method::Get, .url = m_origin + std::string(path), .headers = sendable(std::move(headers)), .body = {}};
    return heard(to_api_response(transport::perform(*m_agent, request)));
}

std::expected<ApiResponse, ClientError> ApiClient::post_form(std::string_view path,
                                                             const std::vector<FormField>& fields) const {
    // Kept in a named variable because the request refers to these bytes until perform returns.
    const std::string body = form_encode(fields);
    const Request request{.method = Method::Post,
                          .url = m_origin + std::string(path),
                          .headers = {{"accept", "application/json"},
                                      {"content-type", "application/x-www-form-urlencoded"}},
                          .body = body};
    return heard(to_api_response(transport::perform(*m_agent, request)));
}

std::expected<ApiResponse, ClientError> ApiClient::post_json(std::string_view path, std::string_view token,
                                                             std::string_view body) const {
    std::vector<Header> headers{{"accept", "application/json"},
                                {"content-type", "application/json"},
                                {"authorization", fmt::format("Bearer {}", token)}};
    add_app_headers(headers);
    const Request request{
        .method = Method::Post, .url = m_origin + std::string(path), .headers = sendable(std::move(headers)), .body = body};
    return heard(to_api_response(transport::perform(*m_agent, request)));
}

std::expected<std::uint16_t, ClientError> ApiClient::put_storage(std::string_view url,
                                                                 const std::vector<Header>& headers,
                                                                 std::string_view body) const {
    std::vector<Header> kept;
    for (const auto& [name, value] : headers) {
        // The length comes from the body itself.
        if (!equals_ignore_case(name, "content-length")) kept.emplace_back(name, value);
    }
    const Request request{.method = Method::Put,
                          .url = std::string(url),
                          .headers = sendable(std::move(kept)),
                          .body = body,
                          .timeout_ms = transport::k_storage_timeout_ms,
                          .keep_body = false};
    // Not passed to heard: this URL need not belong to m_origin, so its outcome says nothing about
    // reaching the service.
    const auto reply = transport::perform(*m_agent, request);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    return reply->status;
}

void set_addon_headers(std::string_view addon_version, std::string_view flavor) {
    // Cleaning needs no shared state, so it happens before the lock; one lock then covers both
    // assignments, so that no request pairs a new version with an old flavour.
    std::string version = clean_header_value(addon_version);
    std::string cleaned_flavor = clean_header_value(flavor);
    AddonHeaderInfo& info = addon_header_info();
    const std::lock_guard lock(info.mutex);
    info.addon_version = std::move(version);
    info.flavor = std::move(cleaned_flavor);
}

std::string clean_header_value(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (out.size() == k_max_header_value) {
            break;
        }
        const bool allowed = base::is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
        if (allowed) {
            out.push_back(c);
        }
    }
    return out;
}

// Trailing "=" are cut off first and something must remain: "ab==" passes, "==" and "a=b" do not.
bool is_bearer_token(std::string_view token) {
    std::size_t end = token.size();
    while (end > 0 && token[end - 1] == '=') --end;
    const std::string_view body = token.substr(0, end);
    return !body.empty() && std::ranges::all_of(body, [](char c) {
        return base::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    });
}

// " +120 " gives 120. "++5" has a sign left after one is removed, and "1.5" or a date has other
// characters, so each gives none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
    std::string_view digits = trim_blanks(value);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    // parse_uint64 would also take a sign of its own; only bare digits may remain.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return base::parse_uint64(digits);
}

}  // namespace brimvale::client
