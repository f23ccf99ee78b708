/*
 * Answers HTTP requests with replies set per path and counts how often each path was asked for.
 * The server runs on its own thread, so the reply and hit maps are shared with the test and
 * guarded by one mutex. The constructor returns once the server is running, and the destructor
 * stops it and joins the thread.
 */
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace brimvale::update::testing {

/// A scripted HTTP server on 127.0.0.1 with a port of the system's choosing, standing in for
/// the service's download area.
class DownloadArea {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;
    };

    DownloadArea() {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            // Counted before the lookup, so requests that end in 404 are counted too.
            ++m_hits[request.path];
            const auto found = m_replies.find(request.path);
            if (found == m_replies.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.status;
            if (!found->second.location.empty()) {
                response.set_header("Location", found->second.location);
            }
            response.set_content(found->second.body, "application/octet-stream");
        });
        // Binding here, before the thread starts, makes the port known to origin() from the
        // beginning.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~DownloadArea() {
        // Has to come before the join, since the thread ends only when listening stops.
        m_server.stop();
        m_thread.join();
    }

    [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    void set(const std::string& path, int status, std::string body, std::string location = {}) {
        std::lock_guard lock(m_mutex);
        m_replies[path] = Reply{status, std::move(body), std::move(location)};
    }
    [[nodiscard]] int hits(const std::string& path) {
        std::lock_guard lock(m_mutex);
        // Gives 0 for a path never requested, but adds an entry for it, so the method cannot be
        // const.
        return m_hits[path];
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::map<std::string, int> m_hits;
};

}  // namespace brimvale::update::testing
