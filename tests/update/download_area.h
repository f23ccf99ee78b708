#pragma once

#include "fake-service/fake_service.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace brimvale::update::testing {

/// The stand-in service's download area, scripted per path.
class DownloadArea {
public:
    DownloadArea() {
        auto started = fake::FakeService::start();
        if (!started) {
            throw std::runtime_error(started.error());
        }
        m_service = std::move(*started);
    }

    [[nodiscard]] std::string origin() const { return m_service->origin(); }

    /// Answers every GET of `path` with `status` and `body`, and a Location header when given.
    void set(const std::string& path, int status, std::string body, const std::string& location = {}) {
        fake::Reply reply = fake::Reply::text(status, std::move(body), "application/octet-stream");
        if (!location.empty()) {
            reply = reply.with_header("Location", location);
        }
        m_service->set_reply("GET", path, std::move(reply));
    }
    [[nodiscard]] std::size_t hits(const std::string& path) const { return m_service->requests_to(path).size(); }

private:
    std::unique_ptr<fake::FakeService> m_service;
};

}  // namespace brimvale::update::testing
