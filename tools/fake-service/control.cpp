/*
 * Lets another process run and script FakeService instances through JSON calls to one HTTP
 * endpoint. Each call names an operation: "start" and "stop" change the table of instances, and
 * the others look up an instance by its id and act on its service. Observation works as a
 * handshake: a request's handler queues an event and waits, the peer fetches it with a long poll,
 * and the peer's next poll acknowledges it and lets the handler go on. One mutex guards the table
 * and another, in each instance, guards its events.
 */
#include "fake-service/control.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "fake-service/fake_service.h"
#include "fake-service/wire.h"
#include "json/parse.h"
#include "json/write.h"

namespace brimvale::fake {
namespace {

using namespace std::chrono_literals;

// A request seen while the peer observes: its handler waits until the peer has run its own
// observer on it, so that what the observer changes holds before the reply goes out, as with a
// service in the same process.
struct Event {
    // Counts from 1 within an instance, so an acknowledgement of 0 means that nothing has been
    // handled yet.
    std::int64_t seq = 0;
    RecordedRequest request;
    int status = 0;
};

// The mutex guards the observation state, not the service. Polls waiting for an event and handlers
// waiting for an acknowledgement share one condition variable, hence notify_all: waking a single
// thread could pick the wrong kind.
struct Instance {
    std::unique_ptr<FakeService> service;
    std::mutex mutex;
    std::condition_variable changed;
    bool observing = false;
    std::deque<Event> events;
    std::int64_t last_seq = 0;
    std::int64_t acked = 0;

    // Switching on sets the flag before the observer is installed, so the first request it reports
    // is already held. Switching off drops the queued events and wakes both handlers and polls;
    // the observer stays installed, but `hold` then returns at once. The sequence numbers carry on
    // if observation is switched on again.
    void observe(bool on) {
        {
            const std::lock_guard lock(mutex);
            observing = on;
            if (!on) events.clear();
        }
        changed.notify_all();
        if (on) {
            service->set_observer([this](const RecordedRequest& request, int status) { hold(request, status); });
        }
    }

    // The wait gives up the mutex, so polls can get in meanwhile. Acknowledging 3 releases the
    // handlers of events 1 to 3. After a time-out the event stays queued and a later poll can
    // still fetch it.
    void hold(const RecordedRequest& request, int status) {
        std::unique_lock lock(mutex);
        if (!observing) return;
        const std::int64_t seq = ++last_seq;
        events.push_back({seq, request, status});
        changed.notify_all();
        // A peer gone silent must not hold the service for ever.
        changed.wait_for(lock, 30s, [&] { return acked >= seq || !observing; });
    }

    // The first event after `ack`, waiting up to `wait` for one.
    json::Value next_event(std::int64_t ack, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        // Never goes back, so a late poll with an older number cannot undo an acknowledgement.
        // With events 4 and 5 queued, an `ack` of 4 drops the first and returns the second.
        acked = std::max(acked, ack);
        while (!events.empty() && events.front().seq <= acked) events.pop_front();
        // Releases the acknowledged handlers before this poll goes to sleep itself; otherwise they
        // would stay blocked until another wake-up or their time-out.
        changed.notify_all();
        changed.wait_for(lock, wait, [&] { return !events.empty() || !observing; });
        // Null means that the time ran out or observation is off. An event that is returned stays
        // at the front until acknowledged, so repeating a poll with the same `ack` gives it again.
        if (events.empty()) return json::Value(nullptr);
        json::Object o;
        o["seq"] = json::Value(events.front().seq);
        o["request"] = wire::to_json(events.front().request);
        o["status"] = json::Value(events.front().status);
        return json::Value(std::move(o));
    }
};

json::Value requests_to_json(const std::vector<RecordedRequest>& requests) {
    json::Array out;
    for (const RecordedRequest& r : requests) out.push_back(wire::to_json(r));
    return json::Value(std::move(out));
}

}  // namespace

// The mutex guards the table, the next id and `endings`. Instances are shared because a long poll
// may still be asleep on one when `stop` takes it out of the table: the poll's own reference keeps
// the mutex and condition variable alive.
struct ControlHost::State {
    httplib::Server server;
    std::thread thread;
    std::string origin;
    std::mutex mutex;
    std::map<std::int64_t, std::shared_ptr<Instance>> instances;
    std::int64_t next_id = 1;
    // Threads that are tearing down stopped services; joined in ~ControlHost.
    std::vector<std::thread> endings;

    std::expected<json::Value, std::string> call(const json::Value& call);
    std::expected<json::Value, std::string> start(const json::Value& call);
    std::expected<json::Value, std::string> on_instance(Instance& instance, std::string_view op, const json::Value& call);
    std::shared_ptr<Instance> find(std::int64_t id);
    void stop(std::int64_t id);
};

std::expected<json::Value, std::string> ControlHost::State::start(const json::Value& call) {
    ServiceOptions options;
    // Any other text leaves the default transport.
    if (wire::text_of(call, "transport") == "https") options.transport = Transport::SelfSignedHttps;
    auto started = FakeService::start(options);
    if (!started) return std::unexpected(started.error());
    auto instance = std::make_shared<Instance>();
    instance->service = std::move(*started);
    json::Object out;
    out["port"] = json::Value(instance->service->port());
    out["origin"] = json::Value(instance->service->origin());
    // Locked only once the service is up, so a slow start does not hold up calls for other
    // instances. The id is read and advanced under the same lock, which keeps it unique.
    const std::lock_guard lock(mutex);
    out["id"] = json::Value(next_id);
    instances[next_id++] = std::move(instance);
    return json::Value(std::move(out));
}

// Hands out a reference of its own, which stays valid after the lock is released; null for an
// unknown id.
std::shared_ptr<Instance> ControlHost::State::find(std::int64_t id) {
    const std::lock_guard lock(mutex);
    const auto it = instances.find(id);
    return it == instances.end() ? nullptr : it->second;
}

// The instance leaves the table first, so no later call can find it. An unknown id, or one already
// stopped, is ignored.
void ControlHost::State::stop(std::int64_t id) {
    std::shared_ptr<Instance> instance;
    {
        const std::lock_guard lock(mutex);
        const auto it = instances.find(id);
        if (it == instances.end()) return;
        instance = std::move(it->second);
        instances.erase(it);
    }
    // Frees handlers held for an acknowledgement, which could otherwise wait out their 30 seconds,
    // and ends a waiting poll with null.
    instance->observe(false);
    instance->service->stop_listening();
    // Its connections that the peer keeps alive end only on their idle time-out: the peer
    // goes on meanwhile.
    const std::lock_guard lock(mutex);
    endings.emplace_back([instance = std::move(instance)] { instance->service.reset(); });
}

std::expected<json::Value, std::string> ControlHost::State::call(const json::Value& call) {
    const std::string op = wire::text_of(call, "op");
    if (op == "start") return start(call);
    const std::int64_t id = wire::number_of(call, "id");
    // Handled before the lookup, so stopping an unknown id succeeds with null where the other
    // operations report "no service".
    if (op == "stop") {
        stop(id);
        return json::Value(nullptr);
    }
    const std::shared_ptr<Instance> instance = find(id);
    if (!instance) return std::unexpected(fmt::format("no service {}", id));
    return on_instance(*instance, op, call);
}

std::expected<json::Value, std::string> ControlHost::State::on_instance(Instance& instance, std::string_view op,
                                                                       const json::Value& call) {
    FakeService& service = *instance.service;
    const json::Value* arg = call.find("arg");
    // Arguments come from the nested "arg" object if there is one, otherwise from the call itself.
    const json::Value& a = arg != nullptr ? *arg : call;
    const auto text = [&](std::string_view key) { return wire::text_of(a, key); };
    if (op == "set_reply" || op == "queue_reply") {
        const json::Value* reply = a.find("reply");
        // Without a "reply" argument, a default Reply is set or queued.
        const Reply r = reply != nullptr ? wire::reply_from(*reply) : Reply{};
        op == "set_reply" ? service.set_reply(text("method"), text("path"), r)
                          : service.queue_reply(text("method"), text("path"), r);
    } else if (op == "clear_replies") {
        service.clear_replies();
    } else if (op == "requests") {
        return requests_to_json(service.requests());
    } else if (op == "requests_to") {
        return requests_to_json(service.requests_to(text("path")));
    } else if (op == "clear_requests") {
        service.clear_requests();
    } else if (op == "observe") {
        instance.observe(wire::flag_of(a, "on"));
    } else if (op == "events") {
        // Blocks this server thread for up to `wait_ms`; with observation off it returns null at
        // once.
        return instance.next_event(wire::number_of(a, "ack"), std::chrono::milliseconds(wire::number_of(a, "wait_ms")));
    } else if (op == "add_token") {
        service.add_token(text("token"), text("account"));
    } else if (op == "remove_token") {
        service.remove_token(text("token"));
    } else if (op == "has_token") {
        return json::Value(service.has_token(text("token")));
    } else if (op == "set_device_script") {
        service.set_device_script(wire::device_script_from(a));
    } else if (op == "device_polls") {
        return json::Value(service.device_polls());
    } else if (op == "uploads") {
        json::Array out;
        // Bodies travel as hex because they may hold bytes that a JSON string cannot carry;
        // "set_download" decodes its bytes the same way.
        for (const std::string& body : service.uploads(text("path"))) out.push_back(json::Value(wire::hex(body)));
        return json::Value(std::move(out));
    } else if (op == "set_consent") {
        service.set_consent(wire::consent_from(a));
    } else if (op == "set_improve") {
        service.set_improve(wire::flag_of(a, "on"));
    } else if (op == "improve") {
        return json::Value(service.improve());
    } else if (op == "set_raw_logs_require_consent") {
        service.set_raw_logs_require_consent(wire::flag_of(a, "on"));
    } else if (op == "raw_logs") {
        json::Array out;
        for (const RawLogRecord& log : service.raw_logs()) out.push_back(wire::to_json(log));
        return json::Value(std::move(out));
    } else if (op == "set_download") {
        service.set_download(text("name"), wire::unhex(text("bytes")));
    } else {
        return std::unexpected(fmt::format("unknown operation '{}'", op));
    }
    // Operations with nothing to report answer null, which the peer receives as a "result" and so
    // can tell from an "error".
    return json::Value(nullptr);
}

std::expected<std::unique_ptr<ControlHost>, std::string> ControlHost::start(const std::string& host, int port) {
    std::unique_ptr<ControlHost> control(new ControlHost());
    // On the heap, so the references held by the request handler and the listening thread stay
    // valid while the host's pointer is handed to the caller.
    control->m_state = std::make_unique<State>();
    State& state = *control->m_state;
    // Long polls for events and idle kept-alive connections each hold a thread.
    state.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // 256 MiB per request. Hex doubles the size, so a download set this way can have just under
    // 128 MiB.
    state.server.set_payload_max_length(256u << 20);
    state.server.set_tcp_nodelay(true);
    state.server.Post("/control", [&state](const httplib::Request& request, httplib::Response& response) {
        const auto parsed = json::parse(request.body);
        // Unreadable JSON and a failed operation take the same way out: status 400 with the reason
        // in "error".
        const auto result = parsed ? state.call(*parsed) : std::unexpected(parsed.error().to_string());
        json::Object body;
        if (result) {
            body["result"] = *result;
        } else {
            response.status = 400;
            body["error"] = json::Value(result.error());
        }
        response.set_content(json::write_compact(json::Value(std::move(body))), "application/json");
    });
    // Bound before the thread starts, so a port in use is reported to the caller and a port picked
    // by the system is known in time for the origin.
    const int bound = port == 0 ? state.server.bind_to_any_port(host) : (state.server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return std::unexpected(fmt::format("cannot listen on {}:{}", host, port));
    state.origin = fmt::format("http://{}:{}", host, bound);
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    while (!state.server.is_running()) std::this_thread::sleep_for(1ms);
    return control;
}

// The order matters. With the server stopped and its thread joined, no call can change the table
// or `endings`, so both are walked without the lock. The services are stopped next, and the
// threads this adds are joined last.
ControlHost::~ControlHost() {
    m_state->server.stop();
    // Not joinable when binding failed, since the thread was never started.
    if (m_state->thread.joinable()) m_state->thread.join();
    std::vector<std::int64_t> ids;
    // Copied first because `stop` erases from the map, which would invalidate the iterator of a
    // loop over it.
    for (const auto& [id, instance] : m_state->instances) ids.push_back(id);
    for (const std::int64_t id : ids) m_state->stop(id);
    for (std::thread& ending : m_state->endings) ending.join();
}

std::string ControlHost::origin() const { return m_state->origin; }

}  // namespace brimvale::fake
