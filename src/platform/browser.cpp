#include "platform/browser.h"

#include <cstring>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace brimvale::platform {

std::expected<void, std::string> open_in_browser(std::string_view url) {
    std::string program = "xdg-open";
    std::string argument(url);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (err != 0) return std::unexpected("cannot start xdg-open: " + std::string(std::strerror(err)));
    // Reap the opener in the background so that it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return {};
}

}  // namespace brimvale::platform
