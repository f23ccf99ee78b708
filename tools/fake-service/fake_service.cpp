/*
 * Runs an HTTP or HTTPS server inside the calling process that records the requests it gets and
 * answers them from scripted replies, or else from built-in endpoints that keep their own state.
 * `start` binds the port and runs httplib's loop on a thread; httplib then calls `State::handle`
 * from its own threads. There the request is recorded and its reply chosen under `mutex`, and the
 * reply is delivered after the lock is released, so a slow one does not hold up others. The public
 * methods take the same lock to script, inspect or reset that state. Waiting replies sleep in
 * `pause` under a separate lock, and destruction wakes them before it joins the thread.
 */
#include "fake-service/fake_service.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/sha256.h"
#include "fake-service/wire.h"
#include "json/parse.h"
#include "json/value.h"
#include "json/write.h"

namespace brimvale::fake {
namespace {

// Longer than any test: a stalled reply waits for the service to stop.
constexpr std::chrono::hours k_until_stopped{24};

std::string compact(const json::Value& v) { return json::write_compact(v); }

Reply json_reply(int status, const json::Value& body) { return Reply::json(status, compact(body)); }

Reply error_reply(int status, std::string_view code) {
    json::Object body;
    body["error"] = json::Value(code);
    return json_reply(status, json::Value(std::move(body)));
}

bool path_matches(std::string_view pattern, std::string_view path) {
    if (pattern.ends_with('*')) {
        return path.starts_with(pattern.substr(0, pattern.size() - 1));
    }
    return pattern == path;
}

// One scripted answer, kept in `persistent` or `queued`; `path` may be a pattern for
// `path_matches`.
struct Script {
    std::string method;
    std::string path;
    Reply reply;
};

// A throwaway key and certificate for 127.0.0.1 that no CA has signed.
struct SelfSigned {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    SelfSigned() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        // Leaves the object half built; `start` checks both pointers before it uses them, and the
        // destructor's free calls accept null.
        if (key == nullptr || cert == nullptr) {
            return;
        }
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        // Valid from now for 24 * 3600 = 86400 seconds.
        X509_gmtime_adj(X509_getm_notAfter(cert), 24L * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer equal to subject is what makes the certificate self-signed. Signing comes last
        // because the signature covers all the fields set above.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    // The object owns both pointers, so a copy would free them a second time.
    SelfSigned(const SelfSigned&) = delete;
    SelfSigned& operator=(const SelfSigned&) = delete;
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// None when the file cannot be opened; an empty file gives an empty string, so callers can tell
// the two apart.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

// Lives on the heap behind `m_state`, so the reference that the request handler captures in
// `start` stays good while the owning pointer is moved about.
struct FakeService::State {
    ServiceOptions options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Port and origin are written in `start` before the loop thread exists and not changed after,
    // which is why they are read without the lock.
    int port = 0;
    std::string origin;

    // Guards the members from here down to `downloads`. `scripted`, `builtin` and the endpoint
    // methods expect the caller to hold it and must not take it again, since it is not recursive.
    mutable std::mutex mutex;
    // Searched from the newest entry back; entries stay until `clear_replies`.
    std::vector<Script> persistent;
    // Searched from the oldest entry on; an entry is removed once it has answered.
    std::deque<Script> queued;
    std::vector<RecordedRequest> requests;
    std::function<void(const RecordedRequest&, int)> observer;

    std::map<std::string, std::string, std::less<>> tokens;  // token -> account name
    DeviceScript device;
    // Polls since the last device code was issued or script was set; those with a wrong code or
    // grant type are not counted.
    int polls = 0;
    bool visited = false;
    // Request path -> raw bodies in order of arrival. The transparent `std::less<>` here and in
    // the other maps allows lookup by `string_view`.
    std::map<std::string, std::vector<std::string>, std::less<>> uploads;
    Consent consent;
    bool improve = false;
    bool raw_logs_require_consent = false;
    std::vector<RawLogRecord> raw_logs;
    int next_raw_log = 1;
    // Name -> bytes; consulted before `downloads_dir`.
    std::map<std::string, std::string, std::less<>> downloads;

    // Held, trickled and stalled replies wait here, so that they end when the service stops.
    std::mutex stop_mutex;
    std::condition_variable stop_changed;
    // Guarded by `stop_mutex`, not `mutex`. Once set it stays set, so later calls to `pause`
    // return at once.
    bool stopping = false;

    /// Waits `wait`; false, at once, when the service stops.
    bool pause(std::chrono::milliseconds wait);
    void stop();
    void send_head_trickled(const httplib::Request& request, const Reply& reply);
    /// Sends `bytes` at once, or one byte each `every` when it is above 0; false when the peer
    /// went or the service stops.
    bool send_spaced(int fd, std::string_view bytes, std::chrono::milliseconds every);
    void handle(const httplib::Request& request, httplib::Response& response);
    std::optional<Reply> scripted(const RecordedRequest& request);
    Reply builtin(const RecordedRequest& request);
    // The result points into `tokens`: use it only while `mutex` is held and before that entry is
    // erased.
    const std::string* account_of(const RecordedRequest& request) const;

    Reply device_code();
    Reply device_token(const RecordedRequest& request);
    Reply link_page(const RecordedRequest& request);
    Reply upload(const RecordedRequest& request);
    json::Value improve_state() const;
    Reply improve_choice(const RecordedRequest& request);
    Reply raw_log_url(const RecordedRequest& request);
    Reply storage_put(const RecordedRequest& request);
    Reply download(std::string_view name) const;
};

namespace {

// Copies what the service keeps of a request. The query is cut from the request target:
// "/link?code=A" gives "code=A". Repeated headers stay separate pairs, which is what lets them be
// counted later.
RecordedRequest record(const httplib::Request& request) {
    RecordedRequest out;
    out.method = request.method;
    out.path = request.path;
    const auto question = request.target.find('?');
    if (question != std::string::npos) {
        out.query = request.target.substr(question + 1);
    }
    for (const auto& [name, value] : request.headers) {
        // Local and remote address entries are httplib's own, not sent headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
            continue;
        }
        out.headers.emplace_back(wire::lower_ascii(name), value);
    }
    out.body = request.body;
    out.remote_port = request.remote_port;
    return out;
}

// Socket addresses hold ports in network byte order, hence `ntohs`. Other address families give
// -1.
int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// httplib gives a handler no hold on its connection: it is the one socket of this process whose
// two ends are the request's ports. -1 when none is.
int connection_of(const httplib::Request& request) {
    // With an error code passed in, a directory that cannot be opened gives an empty loop, and so
    // -1, instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t local_size = sizeof local;
        socklen_t peer_size = sizeof peer;
        // Skips descriptors that are not connected sockets: a plain file fails the first call and
        // the listening socket, having no peer, the second.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
            continue;
        }
        // Both ports must match, since the accepted connections share the local one. If the client
        // runs in this process too, its end has the ports swapped: with the service on 8080 and
        // the client on 50000, the wanted socket is local 8080 and peer 50000, the client's the
        // reverse.
        if (port_of(local) == request.local_port && port_of(peer) == request.remote_port) return fd;
    }
    return -1;
}

// Builds the status line and headers by hand, for replies that bypass httplib. Content-Length
// gives the full body size even when the reply will stall part way, so the peer keeps waiting for
// the rest. A 200 with the JSON body "{}" announces a length of 2.
std::string head_of(const Reply& reply) {
    std::string head = fmt::format("HTTP/1.1 {} Trickled\r\n", reply.status);
    if (!reply.body.empty()) head += fmt::format("Content-Type: {}\r\n", reply.content_type);
    for (const auto& [name, value] : reply.headers) head += fmt::format("{}: {}\r\n", name, value);
    return head + fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", reply.body.size());
}

// `send` may accept fewer bytes than offered, so the loop goes on with the remainder. MSG_NOSIGNAL
// turns a write to a closed connection into an error return; without it SIGPIPE would by default
// end the whole process.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// An empty body sets no content and no content type. `handle` relies on this when it takes the
// body out first in order to send it through a provider.
void apply(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (!reply.body.empty()) {
        response.set_content(reply.body, reply.content_type);
    }
}

}  // namespace

// Can run on several threads at once. Recording and choosing happen under one lock, so the order
// of `requests` is also the order in which queued replies are used up.
void FakeService::State::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded = record(request);
    Reply reply;
    // Copied under the lock and called outside it, so an observer may call the service's own
    // methods without deadlock.
    std::function<void(const RecordedRequest&, int)> notify;
    {
        const std::lock_guard lock(mutex);
        requests.push_back(recorded);
        std::optional<Reply> script = scripted(recorded);
        // A scripted reply replaces the built-in endpoint entirely, including its side effects: a
        // scripted answer to a token poll, for example, does not raise `polls`.
        reply = script ? std::move(*script) : builtin(recorded);
        notify = observer;
    }
    // Waits without `mutex`, so other requests are served meanwhile. The result is ignored: if the
    // service stops, the reply just goes out early.
    if (reply.delay.count() > 0) {
        pause(reply.delay);
    }
    // The trickled head is written straight to the socket, past any TLS layer, so this path needs
    // a connection without one.
    if (reply.head_trickle.count() > 0 && request.ssl == nullptr) {
        send_head_trickled(request, reply);
        if (notify) {
            notify(recorded, reply.status);
        }
        return;
    }
    if (reply.head_trickle.count() > 0) {
        // The new reply carries no delay, trickle or stall, so it takes the ordinary path below.
        reply = Reply::text(501, "a trickled head goes over plain HTTP only");
    }
    // A trickled or stalling body goes out through the provider alone.
    const bool provided = reply.trickle.count() > 0 || reply.stall_after;
    // Emptying `reply.body` keeps `apply` from setting it as ordinary content as well. An empty
    // body needs no provider and goes out as a normal reply.
    std::string provided_body = provided ? std::exchange(reply.body, {}) : std::string();
    apply(reply, response);
    if (!provided_body.empty()) {
        const std::size_t length = provided_body.size();
        // Caps the stall point at the body's length. For a 10-byte body, a stall after 4 gives 4,
        // a stall after 50 gives 10, and no stall gives 10.
        const std::size_t stall = std::min(reply.stall_after.value_or(length), length);
        response.set_content_provider(
            length, reply.content_type,
            [this, body = std::move(provided_body), every = reply.trickle, stall](std::size_t offset, std::size_t,
                                                                                 httplib::DataSink& sink) {
                // httplib calls again with a higher offset until the announced length is sent, so
                // this is reached only when the stall point lies before the end. Returning false
                // then drops the connection with the body incomplete.
                if (offset >= stall) {
                    pause(k_until_stopped);
                    return false;
                }
                // A pause of 0 returns at once but still notices a stop. Without a trickle the
                // whole part before the stall goes in one write: 10 bytes stalled after 4 write 4
                // at offset 0, and the next call, at offset 4, waits above.
                return pause(every) && sink.write(body.data() + offset, every.count() > 0 ? 1 : stall - offset);
            });
    }
    // For a body sent by the provider this runs before the body goes out, since httplib calls the
    // provider after the handler returns.
    if (notify) {
        notify(recorded, reply.status);
    }
}

// Queued replies come first, then persistent ones; none sends the request on to `builtin`. The
// caller holds `mutex`.
std::optional<Reply> FakeService::State::scripted(const RecordedRequest& request) {
    const auto matches = [&](const Script& s) { return s.method == request.method && path_matches(s.path, request.path); };
    // Takes the oldest queued entry that matches, even if a later one names the path more exactly.
    // Entries for other endpoints keep their place.
    if (const auto it = std::find_if(queued.begin(), queued.end(), matches); it != queued.end()) {
        Reply reply = std::move(it->reply);
        queued.erase(it);
        return reply;
    }
    // The latest setting for an endpoint wins.
    if (const auto it = std::find_if(persistent.rbegin(), persistent.rend(), matches); it != persistent.rend()) {
        // Returned as a copy, because the entry must answer later requests too.
        return it->reply;
    }
    return std::nullopt;
}

// Finds the account behind a bearer token. Null when the header is absent, does not start with
// exactly "Bearer " (case counts), or carries an unknown token.
const std::string* FakeService::State::account_of(const RecordedRequest& request) const {
    const std::optional<std::string> authorization = request.header("authorization");
    constexpr std::string_view k_bearer = "Bearer ";
    if (!authorization || !authorization->starts_with(k_bearer)) {
        return nullptr;
    }
    const auto it = tokens.find(std::string_view(*authorization).substr(k_bearer.size()));
    return it == tokens.end() ? nullptr : &it->second;
}

// Routes by method and path, and the order matters: the device, link, storage and download routes
// come before the token check because they work without one. A path outside "/api/companion/" gets
// 404 with or without a token; an unknown path inside it gets 401 without a known token and 404
// with one.
Reply FakeService::State::builtin(const RecordedRequest& request) {
    const std::string& method = request.method;
    const std::string& path = request.path;
    if (method == "POST" && path == "/api/companion/device/code") {
        return device_code();
    }
    if (method == "POST" && path == "/api/companion/device/token") {
        return device_token(request);
    }
    if (method == "GET" && path == "/link") {
        return link_page(request);
    }
    if (method == "PUT" && path.starts_with("/storage/")) {
        return storage_put(request);
    }
    if (method == "GET" && path.starts_with("/downloads/")) {
        return download(std::string_view(path).substr(std::string_view("/downloads/").size()));
    }
    if (!path.starts_with("/api/companion/")) {
        return error_reply(404, "not_found");
    }
    const std::string* account = account_of(request);
    if (account == nullptr) {
        return error_reply(401, "unauthorized");
    }
    if (method == "GET" && path == "/api/companion/me") {
        json::Object user;
        user["name"] = json::Value(*account);
        json::Object body;
        body["user"] = json::Value(std::move(user));
        return json_reply(200, json::Value(std::move(body)));
    }
    if (method == "POST" && path == "/api/companion/token/revoke") {
        const auto authorization = request.header("authorization");
        // The header is present, or `account_of` would have returned null above. The erase leaves
        // `account` dangling, so it must not be used after this line.
        tokens.erase(authorization->substr(std::string_view("Bearer ").size()));
        return json_reply(200, json::Value(json::Object{}));
    }
    if (method == "POST" &&
        (path == "/api/companion/state" || path == "/api/companion/live" || path == "/api/companion/encounters")) {
        return upload(request);
    }
    if (method == "GET" && path == "/api/companion/improve") {
        return json_reply(200, improve_state());
    }
    if (method == "POST" && path == "/api/companion/improve") {
        return improve_choice(request);
    }
    if (method == "POST" && path == "/api/companion/raw-log-url") {
        return raw_log_url(request);
    }
    return error_reply(404, "not_found");
}

// Starts a new link by resetting the poll count and the visit. The codes themselves come from the
// script, so they are the same for each request until the script changes.
Reply FakeService::State::device_code() {
    polls = 0;
    visited = false;
    json::Object body;
    body["device_code"] = json::Value(device.device_code);
    body["user_code"] = json::Value(device.user_code);
    body["verification_uri"] = json::Value(origin + "/link");
    body["verification_uri_complete"] = json::Value(origin + "/link?code=" + device.user_code);
    body["expires_in"] = json::Value(device.expires_in);
    body["interval"] = json::Value(device.interval);
    return json_reply(200, json::Value(std::move(body)));
}

// Answers one poll. The checks run in a fixed order: code and grant type, slow-down, pending,
// ending. With `pending_polls` 2 and `slow_down_polls` {2}, poll 1 is pending, poll 2 is told to
// slow down and poll 3 gets the ending.
Reply FakeService::State::device_token(const RecordedRequest& request) {
    const HeaderPairs fields = request.form();
    const auto field = [&](std::string_view name) -> std::string {
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
        return it == fields.end() ? std::string() : it->second;
    };
    // Refused before the count goes up, so a malformed poll does not use up a pending one.
    if (field("device_code") != device.device_code ||
        field("grant_type") != "urn:ietf:params:oauth:grant-type:device_code") {
        return error_reply(400, "invalid_grant");
    }
    ++polls;
    const auto& slow = device.slow_down_polls;
    if (std::find(slow.begin(), slow.end(), polls) != slow.end()) {
        return error_reply(400, "slow_down");
    }
    // Both conditions must clear: enough polls counted, and the page visited if the script asks
    // for that.
    if (polls <= device.pending_polls || (device.wait_for_visit && !visited)) {
        return error_reply(400, "authorization_pending");
    }
    switch (device.ending) {
    case DeviceScript::Ending::Deny: return error_reply(400, "access_denied");
    case DeviceScript::Ending::Expire: return error_reply(400, "expired_token");
    case DeviceScript::Ending::Approve: break;
    }
    // From here on `account_of` accepts the token. A further poll after approval gets the same
    // token again.
    tokens[device.token] = device.account;
    json::Object body;
    body["access_token"] = json::Value(device.token);
    body["token_type"] = json::Value("Bearer");
    return json_reply(200, json::Value(std::move(body)));
}

// The query must be exactly "code=" and the user code; an extra parameter gives 404. The visit
// recorded here is what `device_token` waits for when `wait_for_visit` is set.
Reply FakeService::State::link_page(const RecordedRequest& request) {
    if (request.query != "code=" + device.user_code) {
        return Reply::text(404, "<p>No such code.</p>", "text/html");
    }
    visited = true;
    return Reply::text(200, "<p>This computer is approved.</p>", "text/html");
}

// The body is parsed only to check that it is JSON; what is stored is the text as received.
Reply FakeService::State::upload(const RecordedRequest& request) {
    if (!json::parse(request.body)) {
        return error_reply(400, "invalid_json");
    }
    std::vector<std::string>& stored = uploads[request.path];
    // Live uploads are kept even when they repeat an earlier one, so the list shows how many
    // arrived.
    if (request.path == "/api/companion/live") {
        stored.push_back(request.body);
        return json_reply(200, json::Value(json::Object{}));
    }
    // Compares text, not JSON values: {"a":1} and {"a": 1} count as two different uploads.
    if (std::find(stored.begin(), stored.end(), request.body) != stored.end()) {
        json::Object body;
        body["unchanged"] = json::Value(true);
        return json_reply(200, json::Value(std::move(body)));
    }
    stored.push_back(request.body);
    json::Object body;
    body["stored"] = json::Value(true);
    return json_reply(201, json::Value(std::move(body)));
}

// Serves both the query and the answer to a choice, so a client sees the same shape in each case.
json::Value FakeService::State::improve_state() const {
    json::Object text;
    text["version"] = json::Value(consent.version);
    text["hash"] = json::Value(consent.hash);
    text["text"] = json::Value(consent.text);
    json::Object body;
    body["consent"] = json::Value(std::move(text));
    body["improve"] = json::Value(improve);
    return json::Value(std::move(body));
}

// Turning the setting on requires the version and hash of the consent text now being served;
// turning it off requires only "on": false. A refused request leaves `improve` as it was.
Reply FakeService::State::improve_choice(const RecordedRequest& request) {
    const auto parsed = json::parse(request.body);
    const json::Value* on = parsed ? parsed->find("on") : nullptr;
    if (on == nullptr || !on->is_bool()) {
        return error_reply(400, "bad_request");
    }
    if (on->as_bool()) {
        // `parsed` holds a value here, since `on` was found in it.
        const json::Value* version = parsed->find("version");
        const json::Value* hash = parsed->find("contentHash");
        const bool agreed = version != nullptr && version->is_string() && version->as_string() == consent.version &&
                            hash != nullptr && hash->is_string() && hash->as_string() == consent.hash;
        if (!agreed) {
            return error_reply(409, "consent_mismatch");
        }
    }
    improve = on->as_bool();
    return json_reply(200, improve_state());
}

// Handles two steps of one exchange. The first call reserves a record and returns a storage
// address, the client then PUTs the bytes there, and a second call with "uploaded": true confirms
// them. Both calls must carry bytes, pullId and sha256.
Reply FakeService::State::raw_log_url(const RecordedRequest& request) {
    const auto parsed = json::parse(request.body);
    const json::Value* bytes = parsed ? parsed->find("bytes") : nullptr;
    const json::Value* pull_id = parsed ? parsed->find("pullId") : nullptr;
    const json::Value* sha256 = parsed ? parsed->find("sha256") : nullptr;
    if (bytes == nullptr || !bytes->as_uint64() || pull_id == nullptr || !pull_id->is_string() || sha256 == nullptr ||
        !sha256->is_string()) {
        return error_reply(400, "bad_request");
    }
    const auto same_log = [&](const RawLogRecord& r) {
        return r.pull_id == pull_id->as_string() && r.sha256 == sha256->as_string();
    };
    const json::Value* uploaded = parsed->find("uploaded");
    if (uploaded != nullptr && uploaded->is_bool() && uploaded->as_bool()) {
        // Confirming needs a record for the same pull and digest whose stored bytes hash to that
        // digest. A confirmation sent before the PUT, or after one with other bytes, gets 409.
        const auto it = std::find_if(raw_logs.begin(), raw_logs.end(), [&](const RawLogRecord& r) {
            return same_log(r) && r.data && base::sha256_hex(*r.data) == r.sha256;
        });
        if (it == raw_logs.end()) {
            return error_reply(409, "not_uploaded");
        }
        it->confirmed = true;
        return json_reply(200, json::Value(json::Object{}));
    }
    // Checked after the confirm branch, so a log already handed an address can still be confirmed
    // once `improve` is off.
    if (raw_logs_require_consent && !improve) {
        return error_reply(403, "consent_required");
    }
    // Only a confirmed log counts as unchanged. Asking again before confirming adds another record
    // with a new address, so one pull and digest may have both "rl-1" and "rl-2".
    if (std::any_of(raw_logs.begin(), raw_logs.end(), [&](const RawLogRecord& r) { return same_log(r) && r.confirmed; })) {
        json::Object body;
        body["unchanged"] = json::Value(true);
        return json_reply(200, json::Value(std::move(body)));
    }
    RawLogRecord log;
    log.id = "rl-" + std::to_string(next_raw_log++);
    log.pull_id = pull_id->as_string();
    log.sha256 = sha256->as_string();
    log.bytes = *bytes->as_uint64();
    json::Object headers;
    headers["content-type"] = json::Value("application/gzip");
    json::Object body;
    body["url"] = json::Value(origin + "/storage/" + log.id);
    body["headers"] = json::Value(std::move(headers));
    // Must follow the building of the URL, which reads `log.id`; after the move that id can no
    // longer be relied on.
    raw_logs.push_back(std::move(log));
    return json_reply(201, json::Value(std::move(body)));
}

// The id in the path is all that ties the upload to its record. The size is checked here against
// the announced one, the digest only when the client confirms. A repeated PUT replaces the data.
Reply FakeService::State::storage_put(const RecordedRequest& request) {
    const std::string_view id = std::string_view(request.path).substr(std::string_view("/storage/").size());
    const auto it = std::find_if(raw_logs.begin(), raw_logs.end(), [&](const RawLogRecord& r) { return r.id == id; });
    if (it == raw_logs.end()) {
        return error_reply(404, "not_found");
    }
    if (request.body.size() != it->bytes) {
        return error_reply(400, "size_mismatch");
    }
    it->data = request.body;
    return Reply::empty(200);
}

Reply FakeService::State::download(std::string_view name) const {
    // These names get 404 before either source is consulted. A leading "/" matters because joining
    // an absolute path to `downloads_dir` would discard the directory. The ".." test is on plain
    // text, so "a..b" is refused as well.
    const bool safe = !name.empty() && name.find("..") == std::string_view::npos && !name.starts_with('/') &&
                      name.find('\\') == std::string_view::npos;
    if (!safe) {
        return error_reply(404, "not_found");
    }
    std::optional<std::string> bytes;
    // Bytes given by `set_download` win over a file of the same name. Files are read anew for each
    // request, so changes on disk show up at once.
    if (const auto it = downloads.find(name); it != downloads.end()) {
        bytes = it->second;
    } else if (options.downloads_dir) {
        bytes = read_whole_file(*options.downloads_dir / std::string(name));
    }
    if (!bytes) {
        return error_reply(404, "not_found");
    }
    Reply reply = Reply::json(200, std::move(*bytes));
    // Names ending in ".json" keep the type that `Reply::json` gave.
    if (!name.ends_with(".json")) {
        reply.content_type = "application/octet-stream";
    }
    return reply;
}

// Sets up in an order that must hold: server, handlers, bind, origin, then the loop thread. A
// failure before the thread starts returns a message, and the half-built service is destroyed on
// the way out; the destructor copes with a missing server or thread.
std::expected<std::unique_ptr<FakeService>, std::string> FakeService::start(ServiceOptions options) {
    std::unique_ptr<FakeService> service(new FakeService());
    service->m_state = std::make_unique<State>();
    State& state = *service->m_state;
    state.options = std::move(options);
    if (state.options.transport == Transport::SelfSignedHttps) {
        const SelfSigned identity;
        if (identity.key == nullptr || identity.cert == nullptr) {
            return std::unexpected("cannot create a self-signed certificate");
        }
        // The TLS context takes its own references to the certificate and key, so `identity` may
        // free its own at the end of this block.
        state.server = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
    } else {
        state.server = std::make_unique<httplib::Server>();
    }
    if (!state.server->is_valid()) {
        return std::unexpected("cannot set up the listener");
    }
    httplib::Server& server = *state.server;
    // 64 << 20 is 67108864 bytes (64 MiB). httplib refuses a larger body itself, so such a request
    // does not reach `handle` and is not recorded.
    server.set_payload_max_length(64u << 20);
    // Replies go out at once rather than waiting on the peer's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // Holds `state` by reference, which is sound because the destructor joins the loop thread
    // before the state is freed.
    const auto handler = [&state](const httplib::Request& req, httplib::Response& res) { state.handle(req, res); };
    // The pattern matches any path; the real routing is done in `handle`, so that unknown paths
    // are recorded too.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);

    const std::string& host = state.options.host;
    // Port 0 takes whatever the system assigns; a fixed port is kept if the bind succeeds and
    // becomes -1 if not. Either kind of failure is caught by the check below.
    state.port = state.options.port == 0 ? server.bind_to_any_port(host)
                                         : (server.bind_to_port(host, state.options.port) ? state.options.port : -1);
    if (state.port <= 0) {
        return std::unexpected(fmt::format("cannot listen on {}:{}", host, state.options.port));
    }
    const std::string scheme = state.options.transport == Transport::Http ? "http" : "https";
    // Uses the port actually bound, so it must come after the bind, and before the thread starts
    // because handlers put it into the links they return.
    state.origin = scheme + "://" + host + ":" + std::to_string(state.port);
    // The socket listens already; connections wait in its backlog until the loop accepts them.
    state.thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet, so wait for the loop.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return service;
}

// The whole reply goes out on the connection itself, which is then shut, so that what httplib
// sends after the handler goes nowhere and it closes the connection.
void FakeService::State::send_head_trickled(const httplib::Request& request, const Reply& reply) {
    const int fd = connection_of(request);
    if (fd < 0) return;
    // The part to send before a stall; `substr` clips a stall point beyond the end. If it is
    // shorter than the full body, the reply stalls after it.
    const std::string_view body = std::string_view(reply.body).substr(0, reply.stall_after.value_or(reply.body.size()));
    // The sends are chained, so once the peer has gone or the service is stopping, the rest and
    // the long wait are skipped.
    if (send_spaced(fd, head_of(reply), reply.head_trickle) && send_spaced(fd, body, reply.trickle) &&
        body.size() < reply.body.size()) {
        pause(k_until_stopped);
    }
    ::shutdown(fd, SHUT_RDWR);
}

// The wait comes before each byte, the first included: 5 bytes spaced 10 ms apart take about 50
// ms.
bool FakeService::State::send_spaced(int fd, std::string_view bytes, std::chrono::milliseconds every) {
    if (every.count() == 0) return send_all(fd, bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!pause(every) || !send_all(fd, bytes.substr(i, 1))) return false;
    }
    return true;
}

// The predicate covers both early wake-ups and a stop that came before the call. `wait_for`
// returns the predicate's last value, so a full wait without a stop gives true.
bool FakeService::State::pause(std::chrono::milliseconds wait) {
    std::unique_lock lock(stop_mutex);
    return !stop_changed.wait_for(lock, wait, [&] { return stopping; });
}

// The flag is set under the lock so that a thread about to sleep in `pause` cannot miss the
// notification. Waiting replies are released before the server is told to stop.
void FakeService::State::stop() {
    {
        const std::lock_guard lock(stop_mutex);
        stopping = true;
    }
    stop_changed.notify_all();
    if (server) {
        server->stop();
    }
}

// The stop must come before the join: the loop thread ends only after the open requests do, and a
// stalled reply would otherwise hold it for up to `k_until_stopped`.
FakeService::~FakeService() {
    if (m_state) {
        m_state->stop();
    }
    if (m_state && m_state->thread.joinable()) {
        m_state->thread.join();
    }
}

// Leaves `stopping` unset, so delayed, trickled or stalled replies already under way carry on
// until destruction.
void FakeService::stop_listening() {
    if (m_state->server) {
        m_state->server->stop();
    }
}

int FakeService::port() const { return m_state->port; }
std::string FakeService::origin() const { return m_state->origin; }

void FakeService::set_reply(std::string_view method, std::string_view path, Reply reply) {
    const std::lock_guard lock(m_state->mutex);
    m_state->persistent.push_back({std::string(method), std::string(path), std::move(reply)});
}

void FakeService::queue_reply(std::string_view method, std::string_view path, Reply reply) {
    const std::lock_guard lock(m_state->mutex);
    m_state->queued.push_back({std::string(method), std::string(path), std::move(reply)});
}

// Later requests fall back to the built-in endpoints. A reply already chosen is not affected,
// since `handle` holds its own.
void FakeService::clear_replies() {
    const std::lock_guard lock(m_state->mutex);
    m_state->persistent.clear();
    m_state->queued.clear();
}

// Returns a copy taken under the lock. A request appears here as soon as it is recorded, which may
// be well before a delayed reply has gone out.
std::vector<RecordedRequest> FakeService::requests() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Compares the path exactly; a trailing "*" has no special meaning here.
std::vector<RecordedRequest> FakeService::requests_to(std::string_view path) const {
    const std::lock_guard lock(m_state->mutex);
    std::vector<RecordedRequest> out;
    std::copy_if(m_state->requests.begin(), m_state->requests.end(), std::back_inserter(out),
                 [&](const RecordedRequest& r) { return r.path == path; });
    return out;
}

void FakeService::clear_requests() {
    const std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

// A request already in progress may still call the previous observer through its copy. An empty
// function turns the calls off.
void FakeService::set_observer(std::function<void(const RecordedRequest&, int)> observer) {
    const std::lock_guard lock(m_state->mutex);
    m_state->observer = std::move(observer);
}

// A token that is already known moves to the new account.
void FakeService::add_token(std::string token, std::string account) {
    const std::lock_guard lock(m_state->mutex);
    m_state->tokens[std::move(token)] = std::move(account);
}

void FakeService::remove_token(std::string_view token) {
    const std::lock_guard lock(m_state->mutex);
    if (const auto it = m_state->tokens.find(token); it != m_state->tokens.end()) {
        m_state->tokens.erase(it);
    }
}

bool FakeService::has_token(std::string_view token) const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->tokens.contains(token);
}

// Restarts the count and the visit for the new script. Tokens handed out under the old one stay
// valid until removed or revoked.
void FakeService::set_device_script(DeviceScript script) {
    const std::lock_guard lock(m_state->mutex);
    m_state->device = std::move(script);
    m_state->polls = 0;
    m_state->visited = false;
}

int FakeService::device_polls() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->polls;
}

// A path with no uploads gives an empty list and leaves the map unchanged.
std::vector<std::string> FakeService::uploads(std::string_view path) const {
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->uploads.find(path);
    return it == m_state->uploads.end() ? std::vector<std::string>() : it->second;
}

// Leaves `improve` as it is; the new version and hash matter for the next request that turns it
// on.
void FakeService::set_consent(Consent consent) {
    const std::lock_guard lock(m_state->mutex);
    m_state->consent = std::move(consent);
}

// Sets the value directly, without the consent check that `improve_choice` makes.
void FakeService::set_improve(bool on) {
    const std::lock_guard lock(m_state->mutex);
    m_state->improve = on;
}

bool FakeService::improve() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->improve;
}

void FakeService::set_raw_logs_require_consent(bool require_consent) {
    const std::lock_guard lock(m_state->mutex);
    m_state->raw_logs_require_consent = require_consent;
}

std::vector<RawLogRecord> FakeService::raw_logs() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->raw_logs;
}

void FakeService::set_download(std::string name, std::string bytes) {
    const std::lock_guard lock(m_state->mutex);
    m_state->downloads[std::move(name)] = std::move(bytes);
}

}  // namespace brimvale::fake
