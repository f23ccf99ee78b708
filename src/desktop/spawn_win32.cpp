#include "desktop/spawn.h"

#include <pthread.h>
#include <windows.h>

#include <memory>

namespace brimvale::desktop {

namespace {

constexpr int k_attempts = 5;

// The body, until a thread takes it and sets the event; a thread that ended unstarted leaves it here.
struct Launch {
    std::move_only_function<void()> body;
    HANDLE taken_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    Launch() = default;
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;
    ~Launch() {
        if (taken_event != nullptr) CloseHandle(taken_event);
    }
};

}  // namespace

void spawn_detached_task(std::move_only_function<void()> body) {
    const auto launch = std::make_shared<Launch>();
    if (launch->taken_event == nullptr) end_program("failed to spawn thread");
    launch->body = std::move(body);
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        HANDLE watched = nullptr;
        try {
            std::thread thread([launch] {
                auto run = std::move(launch->body);
                SetEvent(launch->taken_event);
                run();
            });
            DuplicateHandle(GetCurrentProcess(), pthread_gethandle(thread.native_handle()), GetCurrentProcess(), &watched,
                            SYNCHRONIZE, FALSE, 0);
            thread.detach();
        } catch (const std::system_error&) {
            end_program("failed to spawn thread");
        }
        // A thread that cannot be watched is trusted to start.
        if (watched == nullptr) return;
        // A thread that took the body set the event before it could end, and the wait names the
        // first of the two that is set.
        const HANDLE events[2] = {launch->taken_event, watched};
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        CloseHandle(watched);
        if (woke != WAIT_OBJECT_0 + 1) return;
    }
    end_program("new threads end before they start");
}

}  // namespace brimvale::desktop
