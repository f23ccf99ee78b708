#include "platform/winhttp.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "base/utf16.h"

namespace brimvale::platform {
namespace {

class Handle {
public:
    explicit Handle(HINTERNET handle) : m_handle(handle) {}
    ~Handle() {
        if (m_handle != nullptr) WinHttpCloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    [[nodiscard]] HINTERNET get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    HINTERNET m_handle;
};

// The texts of the errors a player meets, for a winhttp.dll that carries none (Wine's).
std::string_view known_error_text(DWORD code) {
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "An error occurred in the secure channel support";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "The certificate authority is invalid or incorrect";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The certificate's name does not match the server";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "The certificate has expired or is not yet valid";
    default: return {};
    }
}

// WinHTTP's own errors have their texts in winhttp.dll, not in the system's table.
std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.remove_suffix(1);
    std::string message = !text.empty()                    ? base::utf16_to_utf8(text)
                          : !known_error_text(code).empty() ? std::string(known_error_text(code))
                                                            : fmt::format("WinHTTP error {}", code);
    LocalFree(buffer);
    return message;
}

std::string last_error_text() { return error_text(GetLastError()); }

DWORD milliseconds(std::chrono::milliseconds value) {
    return static_cast<DWORD>(std::clamp<std::int64_t>(value.count(), 1, 0x7FFF'FFFF));
}

// Rounded up, so that a wait given it ends at the deadline, not just before.
DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    return milliseconds(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

void set_timeout(HINTERNET request, DWORD option, DWORD value) {
    WinHttpSetOption(request, option, &value, sizeof value);
}

// Wine's winhttp.dll reports a wait that ran out as the socket's time-out, WSAETIMEDOUT.
constexpr DWORD k_socket_timeout = 10060;
bool is_timeout(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == k_socket_timeout; }
// How long before the deadline a wait that the deadline ended may report it.
constexpr std::chrono::milliseconds k_timer_slack{50};

// What the call pending on one request reports from WinHTTP's threads. WinHTTP keeps a share of
// it until the request handle's closing notice, the last one: a call that the deadline gave up
// on may still complete, or read into the buffer, after send() has returned, since under Wine
// closing the handle does not end it.
struct Pending {
    HANDLE completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::shared_ptr<Pending> winhttp_share;
    bool ok = false;
    DWORD error = 0;
    DWORD bytes = 0;
    std::string body;  // the request body, sent from here
    std::string buffer = std::string(65536, '\0');

    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (completed != nullptr) CloseHandle(completed);
    }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length) {
    auto* const pending = reinterpret_cast<Pending*>(context);
    if (pending == nullptr) return;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
        const std::shared_ptr<Pending> last = std::move(pending->winhttp_share);
        return;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        pending->ok = false;
        pending->error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        pending->ok = true;
        pending->bytes = *static_cast<const DWORD*>(information);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        pending->ok = true;
        pending->bytes = length;
        break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: pending->ok = true; break;
    default: return;
    }
    SetEvent(pending->completed);
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD which, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, which, name, WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, name, value.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) return std::nullopt;
    value.resize(bytes / sizeof(wchar_t));
    return value;
}

}  // namespace

HttpSession::HttpSession(std::string_view user_agent)
    : m_session(WinHttpOpen(base::utf8_to_utf16(user_agent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)) {}

HttpSession::~HttpSession() {
    if (m_session != nullptr) WinHttpCloseHandle(static_cast<HINTERNET>(m_session));
}

std::expected<void, std::string> HttpSession::send(const Request& request, const HeadHandler& on_head,
                                                   const ChunkHandler& on_chunk) {
    if (m_session == nullptr) return std::unexpected(last_error_text());
    // The request as a whole ends at the one deadline: each call is made asynchronously and
    // waited for only until then, since WinHTTP's own limits hold for each of its waits alone (a
    // reply's headers sent a byte at a time are waited for as long as the bytes come).
    const auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
    const auto too_long = [&] {
        return std::unexpected(fmt::format("the request took longer than {} ms", request.total_timeout.count()));
    };
    // A wait that the deadline ended reads as the deadline.
    const auto failed = [&](DWORD code) {
        if (is_timeout(code) && std::chrono::steady_clock::now() + k_timer_slack >= deadline) return too_long();
        return std::unexpected(error_text(code));
    };
    std::wstring url = base::utf8_to_utf16(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return std::unexpected(last_error_text());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return std::unexpected(std::string("only http and https URLs are fetched"));
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    // Declared before the request's handle, so that it outlives the closing of the handle.
    const auto pending = std::make_shared<Pending>();
    if (pending->completed == nullptr) return std::unexpected(last_error_text());
    const Handle connection(WinHttpConnect(static_cast<HINTERNET>(m_session), host.c_str(), parts.nPort, 0));
    if (!connection) return std::unexpected(last_error_text());
    const Handle exchange(WinHttpOpenRequest(connection.get(), base::utf8_to_utf16(request.method).c_str(),
                                             target.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange) return std::unexpected(last_error_text());
    auto context = reinterpret_cast<DWORD_PTR>(pending.get());
    if (WinHttpSetStatusCallback(exchange.get(), on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK ||
        !WinHttpSetOption(exchange.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        return std::unexpected(last_error_text());
    }
    pending->winhttp_share = pending;
    // Waits for the call just started; the deadline ends the wait, not the call.
    const auto completed = [&](BOOL started) -> std::expected<void, std::string> {
        if (!started) return failed(GetLastError());
        const DWORD waited = WaitForSingleObject(pending->completed, milliseconds_until(deadline));
        if (waited == WAIT_TIMEOUT) return too_long();
        if (waited != WAIT_OBJECT_0) return std::unexpected(last_error_text());
        if (!pending->ok) return failed(pending->error);
        return {};
    };
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    const DWORD left = milliseconds_until(deadline);
    const DWORD connect = std::min(milliseconds(request.connect_timeout), left);
    // WinHTTP's own limits still bound how long a call given up on keeps its connection.
    WinHttpSetTimeouts(exchange.get(), connect, connect, left, left);
    // Wine starts the wait for the headers as the request goes out, with the value set before.
    set_timeout(exchange.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, left);

    std::wstring header_lines;
    for (const auto& [name, value] : request.headers) {
        header_lines += base::utf8_to_utf16(name) + L": " + base::utf8_to_utf16(value) + L"\r\n";
    }
    if (!header_lines.empty() &&
        !WinHttpAddRequestHeaders(exchange.get(), header_lines.c_str(), static_cast<DWORD>(header_lines.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return std::unexpected(last_error_text());
    }
    pending->body = request.body;
    const auto body_size = static_cast<DWORD>(pending->body.size());
    if (auto sent = completed(WinHttpSendRequest(exchange.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                 pending->body.data(), body_size, body_size, context));
        !sent) {
        return sent;
    }
    // Wine keeps for the body the receive time-out set before the headers are received.
    set_timeout(exchange.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, milliseconds_until(deadline));
    if (auto received = completed(WinHttpReceiveResponse(exchange.get(), nullptr)); !received) return received;

    Head head;
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX) ||
        status == 0 || status > 65535) {
        return std::unexpected(std::string("no HTTP status in the reply"));
    }
    head.status = static_cast<std::uint16_t>(status);
    if (auto retry = query_header(exchange.get(), WINHTTP_QUERY_RETRY_AFTER)) head.retry_after = base::utf16_to_utf8(*retry);
    if (!on_head(head)) return {};

    std::string& buffer = pending->buffer;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) return too_long();
        // Only what has come is read: Wine's WinHttpReadData waits until its buffer is full, which
        // a body sent a little at a time fills only long after the deadline.
        if (auto queried = completed(WinHttpQueryDataAvailable(exchange.get(), nullptr)); !queried) return queried;
        const DWORD available = pending->bytes;
        if (available == 0) return {};
        if (auto read = completed(WinHttpReadData(exchange.get(), buffer.data(),
                                                  std::min(available, static_cast<DWORD>(buffer.size())), nullptr));
            !read) {
            return read;
        }
        const DWORD got = pending->bytes;
        if (got == 0) return {};
        if (!on_chunk(std::string_view(buffer.data(), got))) return {};
    }
}

}  // namespace brimvale::platform
