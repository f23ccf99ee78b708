#include "client/api_client.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/number.h"
#include "base/utf8.h"
#include "json/parse.h"

namespace brimvale::client {
namespace {

constexpr long k_connect_timeout_ms = 10'000;
constexpr long k_request_timeout_ms = 30'000;
constexpr long k_storage_timeout_ms = 120'000;
constexpr std::size_t k_max_header_value = 32;

struct AddonHeaderInfo {
    std::mutex mutex;
    std::string addon_version;
    std::string flavor;
};

AddonHeaderInfo& addon_header_info() {
    static AddonHeaderInfo info;
    return info;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignore_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim_blanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// RFC 9110 tchar: what a header name may hold.
bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_http_token(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_token_char); }

// Control characters other than TAB would end the header line or confuse the peer.
bool has_control_character(std::string_view s) {
    return std::ranges::any_of(s, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

bool equals_ignore_case_any(const std::vector<Header>& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const Header& header) { return equals_ignore_case(header.first, name); });
}

// application/x-www-form-urlencoded, as browsers write it.
void append_form_encoded(std::string& out, std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '*') {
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
        if (!out.empty()) {
            out.push_back('&');
        }
        append_form_encoded(out, name);
        out.push_back('=');
        append_form_encoded(out, value);
    }
    return out;
}

class HeaderList {
public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(m_list); }

    /// A name that is no HTTP token, or a value with a control character, is not sent: it
    /// could split into further headers.
    void add(std::string_view name, std::string_view value) {
        if (!is_http_token(name) || has_control_character(value)) return;
        // "name;" is libcurl's way of sending a header with an empty value.
        const std::string line = value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value);
        m_list = curl_slist_append(m_list, line.c_str());
    }
    /// Keeps libcurl from adding a header of its own ("Expect: 100-continue" would cost a round trip).
    void suppress(std::string_view name) {
        const std::string line = fmt::format("{}:", name);
        m_list = curl_slist_append(m_list, line.c_str());
    }
    [[nodiscard]] curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

void add_app_headers(HeaderList& headers) {
    std::string addon_version;
    std::string flavor;
    {
        AddonHeaderInfo& info = addon_header_info();
        const std::lock_guard lock(info.mutex);
        addon_version = info.addon_version;
        flavor = info.flavor;
    }
    headers.add("x-brimvale-app-version", k_app_version);
    if (!addon_version.empty()) {
        headers.add("x-brimvale-addon-version", addon_version);
    }
    if (!flavor.empty()) {
        headers.add("x-brimvale-flavor", flavor);
    }
}

// What one transfer collects from libcurl's callbacks.
struct Transfer {
    std::string body;
    bool keep_body = true;
    bool over_cap = false;
    std::optional<std::string> retry_after;
    std::string_view upload;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!transfer->keep_body) {
        return n;
    }
    if (transfer->body.size() + n > k_max_body_bytes) {
        transfer->over_cap = true;
        return 0;  // a short count makes libcurl abort the transfer
    }
    transfer->body.append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response (after an interim 1xx) starts with its own headers.
        transfer->retry_after.reset();
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && !transfer->retry_after &&
        equals_ignore_case(trim_blanks(line.substr(0, colon)), "retry-after")) {
        transfer->retry_after = std::string(trim_blanks(line.substr(colon + 1)));
    }
    return n;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = std::min(size * count, transfer->upload.size());
    std::memcpy(buffer, transfer->upload.data(), n);
    transfer->upload.remove_prefix(n);
    return n;
}

enum class Method { Get, Post, Put };

struct Request {
    Method method = Method::Get;
    std::string url;
    const HeaderList* headers = nullptr;
    std::string_view body;
    long timeout_ms = k_request_timeout_ms;
    bool keep_body = true;
};

struct Reply {
    std::uint16_t status = 0;
    Transfer transfer;
};

}  // namespace

struct ApiClient::Agent {
    std::mutex mutex;
    std::vector<CURL*> idle;

    Agent() { init_curl_once(); }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent() {
        for (CURL* handle : idle) {
            curl_easy_cleanup(handle);
        }
    }

    // Handles are reused so that their connections are; a thread that finds none idle opens one.
    CURL* acquire() {
        {
            const std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    void release(CURL* handle) {
        const std::lock_guard lock(mutex);
        idle.push_back(handle);
    }

    std::expected<Reply, ClientError> perform(const Request& request);
};

namespace {

void configure(CURL* handle, const Request& request, Transfer& transfer, char* error_buffer) {
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(k_user_agent).c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, k_connect_timeout_ms);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the settings decide where requests go, not proxy variables of the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    if (request.headers != nullptr) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.headers->get());
    }
    switch (request.method) {
    case Method::Get: curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L); break;
    case Method::Post:
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        break;
    case Method::Put:
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, on_upload);
        curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        break;
    }
}

}  // namespace

std::expected<Reply, ClientError> ApiClient::Agent::perform(const Request& request) {
    CURL* handle = acquire();
    if (handle == nullptr) {
        return std::unexpected(ClientError::network("cannot create an HTTP handle"));
    }
    Reply reply;
    reply.transfer.keep_body = request.keep_body;
    reply.transfer.upload = request.body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    configure(handle, request, reply.transfer, error_buffer);

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request may linger on the handle kept for the next one.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    release(handle);

    const bool status_is_enough = !request.keep_body && status > 0;
    if (code != CURLE_OK && !status_is_enough) {
        if (reply.transfer.over_cap) {
            return std::unexpected(
                ClientError::network(fmt::format("response body is larger than {} bytes", k_max_body_bytes)));
        }
        const std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        return std::unexpected(ClientError::network(description));
    }
    if (status <= 0 || status > 65535) {
        return std::unexpected(ClientError::network("no HTTP status in the reply"));
    }
    reply.status = static_cast<std::uint16_t>(status);
    return reply;
}

namespace {

ApiResponse to_api_response(const Reply& reply) {
    ApiResponse response;
    response.status = reply.status;
    if (reply.transfer.retry_after) {
        response.retry_after = parse_retry_after(*reply.transfer.retry_after);
    }
    response.text = base::decode_utf8_lossy(reply.transfer.body);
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

ApiClient::ApiClient(std::string origin) : m_origin(std::move(origin)), m_agent(std::make_shared<Agent>()) {}
ApiClient::~ApiClient() = default;
ApiClient::ApiClient(const ApiClient&) = default;
ApiClient& ApiClient::operator=(const ApiClient&) = default;
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;

std::expected<ApiResponse, ClientError> ApiClient::get_json(std::string_view path, std::string_view token) const {
    HeaderList headers;
    headers.add("authorization", fmt::format("Bearer {}", token));
    add_app_headers(headers);
    // Only the headers above and the user agent go out, not libcurl's "Accept: */*".
    headers.suppress("Accept");
    Request request{.method = Method::Get, .url = m_origin + std::string(path), .headers = &headers, .body = {}};
    return to_api_response(m_agent->perform(request));
}

std::expected<ApiResponse, ClientError> ApiClient::post_form(std::string_view path,
                                                             const std::vector<FormField>& fields) const {
    HeaderList headers;
    headers.add("accept", "application/json");
    headers.suppress("Expect");
    const std::string body = form_encode(fields);
    Request request{.method = Method::Post, .url = m_origin + std::string(path), .headers = &headers, .body = body};
    return to_api_response(m_agent->perform(request));
}

std::expected<ApiResponse, ClientError> ApiClient::post_json(std::string_view path, std::string_view token,
                                                             std::string_view body) const {
    HeaderList headers;
    headers.add("accept", "application/json");
    headers.add("content-type", "application/json");
    headers.add("authorization", fmt::format("Bearer {}", token));
    add_app_headers(headers);
    headers.suppress("Expect");
    Request request{.method = Method::Post, .url = m_origin + std::string(path), .headers = &headers, .body = body};
    return to_api_response(m_agent->perform(request));
}

std::expected<std::uint16_t, ClientError> ApiClient::put_storage(std::string_view url,
                                                                 const std::vector<Header>& headers,
                                                                 std::string_view body) const {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        // The length comes from the body itself.
        if (!equals_ignore_case(name, "content-length")) list.add(name, value);
    }
    list.suppress("Expect");
    if (!equals_ignore_case_any(headers, "accept")) list.suppress("Accept");
    Request request{.method = Method::Put,
                    .url = std::string(url),
                    .headers = &list,
                    .body = body,
                    .timeout_ms = k_storage_timeout_ms,
                    .keep_body = false};
    const auto reply = m_agent->perform(request);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    return reply->status;
}

void set_addon_headers(std::string_view addon_version, std::string_view flavor) {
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
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                             c == '-' || c == '.' || c == '_';
        if (allowed) {
            out.push_back(c);
        }
    }
    return out;
}

bool is_bearer_token(std::string_view token) {
    std::size_t end = token.size();
    while (end > 0 && token[end - 1] == '=') --end;
    const std::string_view body = token.substr(0, end);
    return !body.empty() && std::ranges::all_of(body, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '+' || c == '/';
    });
}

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
