#include "platform/winhttp.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>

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
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {}

HttpSession::~HttpSession() {
    if (m_session != nullptr) WinHttpCloseHandle(static_cast<HINTERNET>(m_session));
}

std::expected<void, std::string> HttpSession::send(const Request& request, const HeadHandler& on_head,
                                                   const ChunkHandler& on_chunk) {
    if (m_session == nullptr) return std::unexpected(last_error_text());
    // Every wait gets what is left until the one deadline, so that the request as a whole ends
    // there: WinHTTP's own limits hold for each wait alone, the one for the reply's headers
    // included.
    const auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
    const auto too_long = [&] {
        return std::unexpected(fmt::format("the request took longer than {} ms", request.total_timeout.count()));
    };
    // A wait that the deadline ended reads as the deadline.
    const auto failed = [&] {
        const DWORD code = GetLastError();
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

    const Handle connection(WinHttpConnect(static_cast<HINTERNET>(m_session), host.c_str(), parts.nPort, 0));
    if (!connection) return std::unexpected(last_error_text());
    const Handle exchange(WinHttpOpenRequest(connection.get(), base::utf8_to_utf16(request.method).c_str(),
                                             target.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange) return std::unexpected(last_error_text());
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    const DWORD left = milliseconds_until(deadline);
    const DWORD connect = std::min(milliseconds(request.connect_timeout), left);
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
    const auto body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(exchange.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(request.body.data()),
                            body_size, body_size, 0)) {
        return failed();
    }
    // Wine keeps for the body the receive time-out set before the headers are received.
    set_timeout(exchange.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, milliseconds_until(deadline));
    if (!WinHttpReceiveResponse(exchange.get(), nullptr)) return failed();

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

    std::string buffer(65536, '\0');
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) return too_long();
        // Only what has come is read: Wine's WinHttpReadData waits until its buffer is full, which
        // a body sent a little at a time fills only long after the deadline.
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(exchange.get(), &available)) return failed();
        if (available == 0) return {};
        DWORD got = 0;
        if (!WinHttpReadData(exchange.get(), buffer.data(), std::min(available, static_cast<DWORD>(buffer.size())),
                             &got)) {
            return failed();
        }
        if (got == 0) return {};
        if (!on_chunk(std::string_view(buffer.data(), got))) return {};
    }
}

}  // namespace brimvale::platform
