// The stand-in service for test programs built for Windows: each FakeService is a service that
// the Linux program started with --control runs on this machine, scripted over its control
// listener (see control.h). An observer runs here, on a thread of its own, while the service
// holds the request it observes.
#include "fake-service/fake_service.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "base/thread.h"
#include "fake-service/control.h"
#include "fake-service/wire.h"
#include "json/parse.h"
#include "json/write.h"
#include "platform/winhttp.h"

namespace brimvale::fake {
namespace {

// One connection to the control listener.
class Control {
public:
    // The address is fixed once here, so whoever holds the listener's origin passes it without the
    // path.
    explicit Control(std::string origin) : m_url(std::move(origin) + "/control"), m_session("brimvale-tests") {}

    // Sends one request object and sorts the outcome into three kinds of failure and one success:
    // the transfer failed, the answer was not JSON, or the answer carries an "error" member.
    // Otherwise the "result" member is the value. The caller decides whether a failure matters:
    // must() aborts on it, watch() asks again and stop_listening() ignores it.
    std::expected<json::Value, std::string> call(json::Object request) {
        const std::string body = json::write_compact(json::Value(std::move(request)));
        platform::HttpSession::Request sent;
        sent.method = "POST";
        sent.url = m_url;
        sent.headers = {{"Content-Type", "application/json"}};
        sent.body = body;
        sent.total_timeout = std::chrono::seconds(120);
        std::string reply;
        // The head is accepted whatever its status, because the JSON in the body is what tells
        // success from failure. The body may come in several chunks, so it is gathered whole
        // before parsing.
        const auto done = m_session.send(
            sent, [](const platform::HttpSession::Head&) { return true; },
            [&](std::string_view chunk) {
                reply.append(chunk);
                return true;
            });
        if (!done) return std::unexpected("the stand-in service's control: " + done.error());
        auto parsed = json::parse(reply);
        if (!parsed) return std::unexpected("the stand-in service's control answered: " + reply);
        if (const json::Value* error = parsed->find("error")) {
            // An error that is not a string is reported as the whole reply text, so no detail is
            // lost.
            return std::unexpected(std::string(error->is_string() ? error->as_string() : std::string_view(reply)));
        }
        // A command with nothing to return may leave "result" out; that counts as success with a
        // null value.
        const json::Value* result = parsed->find("result");
        return result != nullptr ? *result : json::Value(nullptr);
    }

private:
    std::string m_url;
    platform::HttpSession m_session;
};

// The envelope that the requests here share: which operation, and on which service. The id is 0
// for "start", since the listener hands out the id in its answer.
json::Object op(std::string_view name, std::int64_t id) {
    json::Object o;
    o["op"] = json::Value(name);
    o["id"] = json::Value(id);
    return o;
}

// The arguments that set_reply and queue_reply have in common; the two differ only in the
// operation's name.
json::Object scripted(std::string_view method, std::string_view path, const Reply& reply) {
    json::Object a;
    a["method"] = json::Value(method);
    a["path"] = json::Value(path);
    a["reply"] = wire::to_json(reply);
    return a;
}

// Anything but an array reads as no requests.
std::vector<RecordedRequest> requests_from(const json::Value& v) {
    std::vector<RecordedRequest> out;
    if (v.is_array()) {
        for (const json::Value& r : v.as_array()) out.push_back(wire::request_from(r));
    }
    return out;
}

}  // namespace

// What one FakeService keeps on this side: its connection, the id that names the service to the
// listener, and the watching thread with its observer. The observer is shared between the test's
// thread and the watching thread and is guarded by the mutex; `observing` is atomic because both
// threads use it without that lock.
struct FakeService::State {
    std::string control_origin;
    Control control;
    std::int64_t id = 0;
    int port = 0;
    std::string origin;

    std::mutex observer_mutex;
    std::function<void(const RecordedRequest&, int)> observer;
    base::Thread observer_thread;
    std::atomic<bool> observing{false};

    // Members are initialised in the order they are declared, so control_origin takes its copy
    // before control moves the string away. Swapping the two declarations would leave
    // control_origin with a moved-from string, and watch() needs it later.
    explicit State(std::string control_at) : control_origin(control_at), control(std::move(control_at)) {}

    // Scripting the service is the test's own setup: a control connection that fails ends the
    // test program with the reason, as a service that cannot start would fail the test.
    json::Value must(std::string_view name, json::Object arguments = {}) {
        json::Object request = op(name, id);
        // The operation's own arguments sit under "arg", apart from "op" and "id", so an
        // argument's name cannot clash with those of the envelope. An operation without arguments
        // sends an empty object.
        request["arg"] = json::Value(std::move(arguments));
        auto result = control.call(std::move(request));
        if (!result) {
            fmt::print(stderr, "stand-in service: {} failed: {}\n", name, result.error());
            std::abort();
        }
        return std::move(*result);
    }

    // The body of the watching thread: asks for the next event, calls the observer, then
    // acknowledges that event in the following request. Because `seen` goes out only after notify
    // has returned, the acknowledgement of event 7, say, means that the observer is done with it.
    void watch() {
        // A connection of its own lets this thread sit waiting for an event while the test's
        // thread scripts the service through `control`.
        Control events(control_origin);
        std::int64_t seen = 0;
        while (observing) {
            json::Object request = op("events", id);
            json::Object arguments;
            arguments["ack"] = json::Value(seen);
            // The wait is kept short because `observing` is looked at only between calls, so
            // stop_watching() has to wait for the call in progress.
            arguments["wait_ms"] = json::Value(200);
            request["arg"] = json::Value(std::move(arguments));
            const auto event = events.call(std::move(request));
            // A failed or odd answer leaves `seen` as it was, so the next round repeats the same
            // acknowledgement.
            if (!event || !event->is_object()) continue;
            seen = wire::number_of(*event, "seq");
            const json::Value* recorded = event->find("request");
            std::function<void(const RecordedRequest&, int)> notify;
            {
                const std::lock_guard lock(observer_mutex);
                // The observer is copied under the lock and called outside it, so a slow observer
                // does not block set_observer() and may itself call into the service. A replaced
                // observer can therefore still be finishing a call when set_observer() returns.
                notify = observer;
            }
            // An answer without a request has nothing to report, and the observer may have been
            // cleared since the event was asked for.
            if (notify && recorded != nullptr) {
                notify(wire::request_from(*recorded), static_cast<int>(wire::number_of(*event, "status")));
            }
        }
    }

    // The flag has to fall before the join, or the loop would never end. After the join no
    // observer call is running, so what the observer captured may be destroyed. It must be called
    // from a thread other than the watching one, and calling it again does nothing.
    void stop_watching() {
        observing = false;
        if (observer_thread.joinable()) observer_thread.join();
    }
};

// Asks the listener for a new service and keeps the id, port and origin it answers with. Of the
// options only the transport is sent, and a downloads folder is refused at once. Failures here are
// returned to the caller, whereas later scripting calls go through must() and end the program.
std::expected<std::unique_ptr<FakeService>, std::string> FakeService::start(ServiceOptions options) {
    const char* control_origin = std::getenv(k_control_variable);
    if (control_origin == nullptr || *control_origin == '\0') {
        return std::unexpected(fmt::format("{} is not set: run the tests under `brimvale-fake-service --control --`",
                                           k_control_variable));
    }
    if (options.downloads_dir) return std::unexpected("a downloads folder is not served to Windows test programs");
    std::unique_ptr<FakeService> service(new FakeService());
    service->m_state = std::make_unique<State>(control_origin);
    State& state = *service->m_state;
    json::Object request = op("start", 0);
    request["transport"] = json::Value(options.transport == Transport::SelfSignedHttps ? "https" : "http");
    const auto started = state.control.call(std::move(request));
    if (!started) return std::unexpected(started.error());
    // Each later operation names the service by this id, so it must be stored before must() or
    // watch() is used.
    state.id = wire::number_of(*started, "id");
    state.port = static_cast<int>(wire::number_of(*started, "port"));
    state.origin = wire::text_of(*started, "origin");
    return service;
}

FakeService::~FakeService() {
    if (!m_state) return;
    // Failing to stop leaves the service to the control program, which ends with the tests.
    stop_listening();
}

void FakeService::stop_listening() {
    // Watching ends first, so that no thread is still asking for events of a service that has been
    // stopped. The stop goes through call() and not must(), so a lost listener does not abort a
    // test that is finishing. The destructor may repeat all this after an explicit call.
    m_state->stop_watching();
    (void)m_state->control.call(op("stop", m_state->id));
}

int FakeService::port() const { return m_state->port; }
std::string FakeService::origin() const { return m_state->origin; }

void FakeService::set_reply(std::string_view method, std::string_view path, Reply reply) {
    m_state->must("set_reply", scripted(method, path, reply));
}

void FakeService::queue_reply(std::string_view method, std::string_view path, Reply reply) {
    m_state->must("queue_reply", scripted(method, path, reply));
}

void FakeService::clear_replies() { m_state->must("clear_replies"); }

std::vector<RecordedRequest> FakeService::requests() const { return requests_from(m_state->must("requests")); }

std::vector<RecordedRequest> FakeService::requests_to(std::string_view path) const {
    json::Object a;
    a["path"] = json::Value(path);
    return requests_from(m_state->must("requests_to", std::move(a)));
}

void FakeService::clear_requests() { m_state->must("clear_requests"); }

// Installs, replaces or, with an empty function, removes the observer. Removal joins the watching
// thread before the listener is told, so the old observer is not called after this returns.
void FakeService::set_observer(std::function<void(const RecordedRequest&, int)> observer) {
    State& state = *m_state;
    const bool on = static_cast<bool>(observer);
    {
        const std::lock_guard lock(state.observer_mutex);
        state.observer = std::move(observer);
    }
    if (!on) state.stop_watching();
    json::Object a;
    a["on"] = json::Value(on);
    // When turning on, the observer is already in place by now, so the first event that the thread
    // fetches finds it.
    state.must("observe", std::move(a));
    // With a thread already running, nothing more is needed: it picks up the new observer at its
    // next event.
    if (on && !state.observing) {
        state.observing = true;
        state.observer_thread = base::Thread([&state] { state.watch(); });
    }
}

void FakeService::add_token(std::string token, std::string account) {
    json::Object a;
    a["token"] = json::Value(std::move(token));
    a["account"] = json::Value(std::move(account));
    m_state->must("add_token", std::move(a));
}

void FakeService::remove_token(std::string_view token) {
    json::Object a;
    a["token"] = json::Value(token);
    m_state->must("remove_token", std::move(a));
}

bool FakeService::has_token(std::string_view token) const {
    json::Object a;
    a["token"] = json::Value(token);
    const json::Value known = m_state->must("has_token", std::move(a));
    // Anything but a JSON true reads as not known.
    return known.is_bool() && known.as_bool();
}

void FakeService::set_device_script(DeviceScript script) {
    m_state->must("set_device_script", wire::to_json(script).as_object());
}

int FakeService::device_polls() const {
    return static_cast<int>(m_state->must("device_polls").as_int64().value_or(0));
}

std::vector<std::string> FakeService::uploads(std::string_view path) const {
    json::Object a;
    a["path"] = json::Value(path);
    const json::Value bodies = m_state->must("uploads", std::move(a));
    std::vector<std::string> out;
    if (bodies.is_array()) {
        // Each body travels as hexadecimal text, as file contents do in set_download(). An entry
        // that is not a string becomes an empty body, so the count and order of uploads are kept.
        for (const json::Value& body : bodies.as_array()) out.push_back(wire::unhex(body.is_string() ? body.as_string() : ""));
    }
    return out;
}

void FakeService::set_consent(Consent consent) { m_state->must("set_consent", wire::to_json(consent).as_object()); }

void FakeService::set_improve(bool on) {
    json::Object a;
    a["on"] = json::Value(on);
    m_state->must("set_improve", std::move(a));
}

bool FakeService::improve() const {
    const json::Value on = m_state->must("improve");
    return on.is_bool() && on.as_bool();
}

void FakeService::set_raw_logs_require_consent(bool require_consent) {
    json::Object a;
    a["on"] = json::Value(require_consent);
    m_state->must("set_raw_logs_require_consent", std::move(a));
}

std::vector<RawLogRecord> FakeService::raw_logs() const {
    const json::Value logs = m_state->must("raw_logs");
    std::vector<RawLogRecord> out;
    if (logs.is_array()) {
        for (const json::Value& log : logs.as_array()) out.push_back(wire::raw_log_from(log));
    }
    return out;
}

void FakeService::set_download(std::string name, std::string bytes) {
    json::Object a;
    a["name"] = json::Value(std::move(name));
    // The contents may be any bytes, which a JSON string could not carry as they are.
    a["bytes"] = json::Value(wire::hex(bytes));
    m_state->must("set_download", std::move(a));
}

}  // namespace brimvale::fake
