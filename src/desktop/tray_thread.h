#pragma once

#include <functional>
#include <future>

#include "base/thread.h"

namespace brimvale::desktop {

/// Starts `thread` on `run`, which keeps its promise once: true when the tray is up (the thread
/// goes on), false when it cannot be (the thread then ends). Waits for that word and answers it;
/// false, with the thread joined, when the tray cannot be up or no thread can start.
[[nodiscard]] bool start_tray_thread(base::Thread& thread, std::function<void(std::promise<bool>&)> run);

}  // namespace brimvale::desktop
