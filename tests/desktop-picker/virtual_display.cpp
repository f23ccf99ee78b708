/*
 * Forks an Xvfb that reports its chosen display number through a pipe, blocks until the number or
 * end of file arrives, and stops and reaps the server on destruction.
 */
#include "virtual_display.h"

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace brimvale::desktop::testing {

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    // If the server dies early, the loop ends at end of file, which comes only because the parent
    // closed its own write end first.
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) m_name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // Still -1 after a failed pipe or fork, and kill(-1) would signal every process this user may
    // signal.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

}  // namespace brimvale::desktop::testing
