#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/thread.h"

namespace brimvale::desktop {

/// Ends the program with `message` on standard error: it cannot run on without what failed.
[[noreturn]] inline void end_program(std::string_view message) {
    std::fputs(fmt::format("{}\n", message).c_str(), stderr);
    std::abort();
}

/// Runs `body` on a detached thread; a thread that cannot start ends the program.
template <typename Body>
void spawn_detached(Body&& body) {
    try {
        base::Thread(std::forward<Body>(body)).detach();
    } catch (const std::system_error&) {
        end_program("failed to spawn thread");
    }
}

}  // namespace brimvale::desktop
