#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale::fake {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

/// One request as the service received it.
struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // the text after "?", empty when none
    HeaderPairs headers;  // names in lower case
    std::string body;
    /// The client's port: requests on one kept-alive connection share it.
    int remote_port = 0;

    /// The first value of header `name` (any letter case); none when absent.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    /// How many headers named `name` (any letter case) arrived.
    [[nodiscard]] std::size_t header_count(std::string_view name) const;
    /// The fields of a URL-encoded form body, in order.
    [[nodiscard]] HeaderPairs form() const;
};

/// A scripted reply. Scripted replies win over the built-in endpoints.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    HeaderPairs headers;  // e.g. {"Retry-After", "120"} or {"Location", "/elsewhere"}
    std::chrono::milliseconds delay{0};
    /// Above 0: the body goes out one byte at a time, this long apart.
    std::chrono::milliseconds trickle{0};
    /// Above 0: the status line and headers go out one byte at a time, this long apart, and the
    /// connection closes after the body. Plain HTTP only.
    std::chrono::milliseconds head_trickle{0};
    /// Set: only this many bytes of the body go out, then nothing until the service stops.
    std::optional<std::size_t> stall_after;

    [[nodiscard]] static Reply json(int status, std::string body);
    [[nodiscard]] static Reply text(int status, std::string body, std::string content_type = "text/plain");
    [[nodiscard]] static Reply empty(int status);
    /// A copy with one more header.
    [[nodiscard]] Reply with_header(std::string name, std::string value) const;
    /// A copy that waits `wait` before answering. The wait ends early when the service stops.
    [[nodiscard]] Reply after(std::chrono::milliseconds wait) const;
    /// A copy that sends its body one byte each `every`, as a stalling service does.
    [[nodiscard]] Reply trickled(std::chrono::milliseconds every) const;
    /// A copy that sends its status line and headers one byte each `every`.
    [[nodiscard]] Reply head_trickled(std::chrono::milliseconds every) const;
    /// A copy that announces its whole body but sends only its first `bytes`, as a service that
    /// stalls in mid-body does.
    [[nodiscard]] Reply stalled_after(std::size_t bytes) const;
};

/// How the built-in device-code endpoints answer one link.
struct DeviceScript {
    enum class Ending { Approve, Deny, Expire };
    Ending ending = Ending::Approve;
    /// Polls answered "authorization_pending" before the ending.
    int pending_polls = 0;
    /// Polls are also answered "authorization_pending" until the code's page is visited (a GET
    /// of "/link" with the user code as "code"), as a person approving in the browser would.
    bool wait_for_visit = false;
    /// 1-based poll numbers answered "slow_down" (they count towards the pending polls).
    std::vector<int> slow_down_polls;
    std::uint64_t expires_in = 600;
    std::uint64_t interval = 5;
    std::string device_code = "fake-device-code";
    std::string user_code = "BRIM-0001";
    /// The token handed out on approval; it then belongs to `account`.
    std::string token = "fake-token";
    std::string account = "Tester";
};

/// The consent text the built-in "/api/companion/improve" serves.
struct Consent {
    std::string version = "2026-01";
    std::string hash = "consent-hash-2026-01";
    std::string text = "Brimvale may use your uploads to improve its coaching.";
};

/// One raw log handed a storage address, as the service sees it.
struct RawLogRecord {
    std::string id;
    std::string pull_id;
    std::string sha256;
    std::uint64_t bytes = 0;
    std::optional<std::string> data;  // what storage received
    bool confirmed = false;
};

enum class Transport { Http, SelfSignedHttps };

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: the system picks one
    Transport transport = Transport::Http;
    /// Files served under "/downloads/" (beside those given by `set_download`).
    std::optional<std::filesystem::path> downloads_dir;
};

/// A stand-in for the service on 127.0.0.1: records every request and answers the companion
/// endpoints, storage uploads and the download area; tests script replies per endpoint.
/// Thread-safe; stops when destroyed.
class FakeService {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<FakeService>, std::string> start(ServiceOptions options = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    /// Stops taking connections at once; destruction then waits for those still open.
    void stop_listening();

    [[nodiscard]] int port() const;
    /// "http://127.0.0.1:<port>" (or "https://...").
    [[nodiscard]] std::string origin() const;

    // Scripting. `path` is exact, or a prefix when it ends in "*".
    /// Answers every later `method` request to `path` with `reply`.
    void set_reply(std::string_view method, std::string_view path, Reply reply);
    /// Answers the next `method` request to `path` with `reply`; queued replies go first, in order.
    void queue_reply(std::string_view method, std::string_view path, Reply reply);
    void clear_replies();

    // Recording.
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requests_to(std::string_view path) const;
    void clear_requests();
    /// Called after each request with what was answered (for the program's log).
    void set_observer(std::function<void(const RecordedRequest&, int status)> observer);

    // Accounts and the device link.
    void add_token(std::string token, std::string account);
    void remove_token(std::string_view token);
    [[nodiscard]] bool has_token(std::string_view token) const;
    void set_device_script(DeviceScript script);
    [[nodiscard]] int device_polls() const;

    // Uploads: "/api/companion/state", "/live" and "/encounters" store what a known token sends;
    // a body equal to one stored before on the same path is answered {"unchanged":true}.
    [[nodiscard]] std::vector<std::string> uploads(std::string_view path) const;

    // Help improve.
    void set_consent(Consent consent);
    void set_improve(bool on);
    [[nodiscard]] bool improve() const;

    // Raw logs. With `require_consent`, asking for a storage address while "improve" is off gets
    // 403 "consent_required".
    void set_raw_logs_require_consent(bool require_consent);
    [[nodiscard]] std::vector<RawLogRecord> raw_logs() const;

    // Download area.
    void set_download(std::string name, std::string bytes);

    struct State;

private:
    FakeService() = default;
    std::unique_ptr<State> m_state;
};

}  // namespace brimvale::fake
