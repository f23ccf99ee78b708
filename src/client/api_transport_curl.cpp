/*
 * Carries out one blocking HTTP request with libcurl and returns its reply or a network error.
 * perform borrows a handle from the agent's pool, lets configure set it up, runs the transfer and
 * gives the handle back. Meanwhile libcurl calls on_body, on_header and on_upload, which work on
 * one Transfer object on perform's stack. The agent's mutex guards just the list of idle handles,
 * so transfers of several threads run side by side.
 */
#include "client/transport.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace brimvale::client {
namespace {

using transport::equals_ignore_case;
using transport::trim_blanks;

using transport::Method;
using transport::Request;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class HeaderList {
public:
    explicit HeaderList(const std::vector<Header>& headers) {
        for (const auto& [name, value] : headers) {
            // "name;" is libcurl's way of sending a header with an empty value.
            append(value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value));
        }
        // Keeps libcurl from adding "Expect: 100-continue", which would cost a round trip.
        append("Expect:");
        // Only the request's own headers and the user agent go out, not libcurl's "Accept: */*".
        const bool accept = std::ranges::any_of(headers, [](const Header& h) { return equals_ignore_case(h.first, "accept"); });
        if (!accept) append("Accept:");
    }
    // The object owns the list, and a copy would free it a second time.
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(m_list); }
    [[nodiscard]] curl_slist* get() const { return m_list; }

private:
    void append(const std::string& line) { m_list = curl_slist_append(m_list, line.c_str()); }
    curl_slist* m_list = nullptr;
};

// What one transfer collects from libcurl's callbacks.
struct Transfer {
    std::string body;
    bool keep_body = true;
    bool over_cap = false;
    std::optional<std::string> retry_after;
    // The part of the request body not yet sent by a PUT; on_upload shortens it from the front.
    std::string_view upload;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Claiming all the bytes discards them while the transfer goes on.
    if (!transfer->keep_body) return n;
    // Checked before appending, so the stored body never exceeds the cap; a body of exactly
    // 10485760 bytes is still accepted.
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
    // libcurl passes one header line per call, with its line end and without a terminating NUL;
    // trim_blanks later removes the CR LF from the value.
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response (after an interim 1xx) starts with its own headers.
        transfer->retry_after.reset();
        return n;
    }
    const auto colon = line.find(':');
    // The first retry-after of a response wins.
    if (colon != std::string_view::npos && !transfer->retry_after &&
        equals_ignore_case(trim_blanks(line.substr(0, colon)), "retry-after")) {
        transfer->retry_after = std::string(trim_blanks(line.substr(colon + 1)));
    }
    return n;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // Once the body is used up n is 0, which tells libcurl that the upload has ended.
    const std::size_t n = std::min(size * count, transfer->upload.size());
    std::memcpy(buffer, transfer->upload.data(), n);
    transfer->upload.remove_prefix(n);
    return n;
}

void configure(CURL* handle, const Request& request, const HeaderList& headers, Transfer& transfer,
               char* error_buffer) {
    // Clears the options of the previous request but keeps the handle's open connections, which is
    // what makes reuse worthwhile.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // libcurl copies string options such as this one, so the temporary may end here.
    curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(k_user_agent).c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, transport::k_connect_timeout_ms);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    // A redirect is not followed; its 3xx status comes back as the reply.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl's timeouts from using signals, which do not suit a program with several
    // threads.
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
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    switch (request.method) {
    case Method::Get: curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L); break;
    case Method::Post:
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so the body must live until the transfer ends; as it
        // need not end in NUL, its size is given too.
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

struct ApiClient::Agent {
    std::mutex mutex;
    std::vector<CURL*> idle;

    // Global set-up must come before the first curl_easy_init, which acquire calls.
    Agent() { init_curl_once(); }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent() {
        for (CURL* handle : idle) curl_easy_cleanup(handle);
    }

    // Handles are reused so that their connections are; a thread that finds none idle opens one.
    CURL* acquire() {
        {
            const std::lock_guard lock(mutex);
            if (!idle.empty()) {
                // Takes the handle returned last. Until release, the calling thread alone holds
                // it.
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
};

std::shared_ptr<ApiClient::Agent> transport::make_agent() { return std::make_shared<ApiClient::Agent>(); }

std::expected<transport::Reply, ClientError> transport::perform(ApiClient::Agent& agent, const Request& request) {
    CURL* handle = agent.acquire();
    if (handle == nullptr) {
        return std::unexpected(ClientError::network("cannot create an HTTP handle"));
    }
    Transfer transfer;
    transfer.keep_body = request.keep_body;
    transfer.upload = request.body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const HeaderList headers(request.headers);
    configure(handle, request, headers, transfer, error_buffer);

    const CURLcode code = curl_easy_perform(handle);
    // Stays 0 when no response arrived. It is read before release, after which another thread may
    // take the handle.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request may linger on the handle kept for the next one.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    // The error buffer and the header list are locals of this call, and the handle would otherwise
    // keep pointers to them.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    agent.release(handle);

    // For a request that discards the body, a status outweighs a later failure: if a 403 arrives
    // and the upload then breaks off, the 403 still counts as the reply.
    const bool status_is_enough = !request.keep_body && status > 0;
    if (code != CURLE_OK && !status_is_enough) {
        // Tested first, since libcurl itself would report merely a write error here.
        if (transfer.over_cap) {
            return std::unexpected(
                ClientError::network(fmt::format("response body is larger than {} bytes", k_max_body_bytes)));
        }
        const std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
        return std::unexpected(ClientError::network(description));
    }
    // The range check makes the cast to 16 bits below exact.
    if (status <= 0 || status > 65535) {
        return std::unexpected(ClientError::network("no HTTP status in the reply"));
    }
    return Reply{static_cast<std::uint16_t>(status), std::move(transfer.body), std::move(transfer.retry_after)};
}

}  // namespace brimvale::client
