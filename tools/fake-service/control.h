#pragma once

// The stand-in service driven from another process: a test program built for Windows runs
// under Wine, where the service (a Linux program) cannot be linked in. It starts and scripts
// services through one JSON endpoint, "POST /control", of a control listener on 127.0.0.1;
// fake_service_remote.cpp is the other end. The listener is for tests only: it trusts its peer.
#include <expected>
#include <memory>
#include <string>

namespace brimvale::fake {

/// The environment variable that hands a test program the control listener's origin.
inline constexpr const char* k_control_variable = "BRIMVALE_FAKE_SERVICE_CONTROL";

class ControlHost {
public:
    /// Listens on `host`, on `port` (0: the system picks one).
    [[nodiscard]] static std::expected<std::unique_ptr<ControlHost>, std::string> start(const std::string& host, int port);
    ~ControlHost();
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    /// "http://127.0.0.1:<port>".
    [[nodiscard]] std::string origin() const;

    struct State;

private:
    ControlHost() = default;
    std::unique_ptr<State> m_state;
};

}  // namespace brimvale::fake
