#pragma once

#include <string>

#include <sys/types.h>

namespace brimvale::desktop::testing {

/// An Xvfb server on a display number it picks itself; ended when this goes.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// ":N"; empty when the server did not start.
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

}  // namespace brimvale::desktop::testing
