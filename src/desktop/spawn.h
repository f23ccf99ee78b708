#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace brimvale::desktop {

/// Ends the program with `message` on standard error: it cannot run on without what failed.
[[noreturn]] inline void end_program(std::string_view message) {
    std::fputs(fmt::format("{}\n", message).c_str(), stderr);
    std::abort();
}

#ifdef _WIN32
/// Runs `body` on a detached thread and returns once that thread has taken it. Under Wine on a busy
/// machine a new thread can end before it runs anything (exit code 128), which left the answer
/// of a worker owed for ever: such a thread is replaced, a few times at most.
void spawn_detached_task(std::move_only_function<void()> body);
#endif

/// Runs `body` on a detached thread; a thread that cannot start ends the program.
template <typename Body>
void spawn_detached(Body&& body) {
#ifdef _WIN32
    spawn_detached_task(std::move_only_function<void()>(std::forward<Body>(body)));
#else
    try {
        std::thread(std::forward<Body>(body)).detach();
    } catch (const std::system_error&) {
        end_program("failed to spawn thread");
    }
#endif
}

}  // namespace brimvale::desktop
