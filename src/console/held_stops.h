#pragma once

#include <chrono>

namespace brimvale::console {

/// While it lives, a request to stop the program (Ctrl+C; on Linux also a closed terminal,
/// SIGTERM and a closed output pipe; on Windows also a closed console) is held back and noted
/// once on standard error. When it ends, a stop held meanwhile ends the program as the stop
/// itself would have. A stop is never held longer than `bound`: past it, it takes effect
/// anyway. A stop that the program ignored before (as under nohup) stays ignored. One at a time.
class HeldStops {
public:
    explicit HeldStops(std::chrono::seconds bound);
    ~HeldStops();
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;
};

/// What a held stop prints, once.
inline constexpr char k_held_stop_note[] = "Stopping once the update is confirmed or rolled back.\n";

}  // namespace brimvale::console
