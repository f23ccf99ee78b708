// Stops held through signal handlers: what a handler reaches has to be static.
#include "console/held_stops.h"

#include <cassert>
#include <csignal>

#include <unistd.h>

namespace brimvale::console {
namespace {

// A closed output pipe is among them: a pipeline's reader that Ctrl+C ended would otherwise
// end the program at its next line.
constexpr int k_stops[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};
constexpr std::size_t k_count = std::size(k_stops);

struct Saved {
    bool active = false;
    struct sigaction stops[k_count] = {};
    struct sigaction alarm = {};
};
Saved g_saved;
volatile std::sig_atomic_t g_held = 0;  // the first stop that came, 0 before
unsigned g_bound_secs = 0;

void restore() {
    for (std::size_t i = 0; i < k_count; ++i) ::sigaction(k_stops[i], &g_saved.stops[i], nullptr);
    ::sigaction(SIGALRM, &g_saved.alarm, nullptr);
}

void hold(int signal) {
    if (g_held != 0) return;
    g_held = signal;
    // A failed note (a closed terminal) changes nothing.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, k_held_stop_note, sizeof k_held_stop_note - 1);
    ::alarm(g_bound_secs);
}

// The bound has passed: the held stop takes effect now.
void release(int) {
    restore();
    ::raise(g_held);
}

void install(int signal, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time on a thread: the first stop is the one held.
    sigemptyset(&action.sa_mask);
    for (const int stop : k_stops) sigaddset(&action.sa_mask, stop);
    // Waits and writes that a stop interrupts go on where they were.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, previous);
}

}  // namespace

HeldStops::HeldStops(std::chrono::seconds bound) {
    assert(!g_saved.active && "one HeldStops at a time");
    g_saved.active = true;
    g_held = 0;
    g_bound_secs = static_cast<unsigned>(bound.count());
    install(SIGALRM, release, &g_saved.alarm);
    for (std::size_t i = 0; i < k_count; ++i) {
        ::sigaction(k_stops[i], nullptr, &g_saved.stops[i]);
        if (g_saved.stops[i].sa_handler != SIG_IGN) install(k_stops[i], hold, nullptr);
    }
}

HeldStops::~HeldStops() {
    ::alarm(0);
    restore();
    g_saved.active = false;
    if (g_held != 0) ::raise(g_held);
}

}  // namespace brimvale::console
