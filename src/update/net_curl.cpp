/*
 * Runs one HTTP GET through libcurl and streams the answer to the caller's handlers. `http_get`
 * owns the handle and header list for a single call and keeps a `Transfer` on its stack, which
 * libcurl passes to `on_body` with each chunk. The flags in `Transfer` ensure that the status is
 * delivered once and let `http_get` tell a requested stop from a failed transfer.
 */
#include "update/net.h"

#include <curl/curl.h>

#include <memory>

namespace brimvale::update {
namespace {

struct Transfer {
    CURL* handle = nullptr;
    // Both handlers are borrowed from the arguments of `http_get`, which outlive the transfer.
    const StatusHandler* on_status = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    bool status_seen = false;
    bool stopped = false;

    BodyControl deliver_status() {
        status_seen = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return (*on_status)(status);
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!transfer.status_seen && transfer.deliver_status() == BodyControl::Stop) {
        transfer.stopped = true;
        // This return makes curl_easy_perform fail with a write error; `stopped` records that the
        // failure was asked for.
        return CURL_WRITEFUNC_ERROR;
    }
    if ((*transfer.on_chunk)(std::string_view(data, length)) == BodyControl::Stop) {
        transfer.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

}  // namespace

std::expected<HttpResult, std::string> http_get(const HttpGet& request, const StatusHandler& on_status,
                                                const ChunkHandler& on_chunk) {
    // Runs once per process, and its result is kept: after a failure, later calls also report that
    // no client can be created.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURL, CurlDeleter> handle(initialised ? curl_easy_init() : nullptr);
    if (!handle) {
        return std::unexpected(std::string("cannot create an HTTP client"));
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& header : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (grown == nullptr) {
            return std::unexpected(std::string("out of memory"));
        }
        // An append to a non-empty list returns the same head, so reset without this release would
        // free the list just grown. On failure above, `headers` still owns the old list.
        static_cast<void>(headers.release());
        headers.reset(grown);
    }
    Transfer transfer{handle.get(), &on_status, &on_chunk};
    // Zeroed so that an empty buffer shows libcurl wrote no text; the generic text for the code is
    // used then.
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = handle.get();
    const std::string user_agent(k_user_agent);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    // libcurl does not copy this list, so it must live until the transfer ends.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count() * 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count() * 1000));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(c);
    // Tested before `code`, which holds an error after a requested stop.
    if (transfer.stopped) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        return HttpResult{status, true};
    }
    if (code != CURLE_OK) {
        return std::unexpected(std::string(error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
    }
    HttpResult result;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // With an empty body `on_body` does not run, so the status is delivered here.
    if (!transfer.status_seen && transfer.deliver_status() == BodyControl::Stop) {
        result.stopped = true;
    }
    return result;
}

}  // namespace brimvale::update
