// Stops held through a console control handler, which the system runs on a thread of its own.
#include "console/held_stops.h"

#include <atomic>
#include <cassert>
#include <utility>

#include <windows.h>

namespace brimvale::console {
namespace {

constexpr DWORD k_none = MAXDWORD;
std::atomic<DWORD> g_held{k_none};  // the first control event that came
std::atomic<DWORD> g_bound_ms{0};
std::atomic<bool> g_active{false};
HANDLE g_over = nullptr;  // set when the hold ends

BOOL WINAPI hold(DWORD event) {
    DWORD none = k_none;
    if (g_held.compare_exchange_strong(none, event)) {
        DWORD written = 0;
        // A failed note (a closed console) changes nothing.
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), k_held_stop_note, sizeof k_held_stop_note - 1, &written, nullptr);
    }
    // Until the hold ends or its bound passes. A closed console, a logoff or a shutdown ends the
    // process once the system's own grace has passed, whatever this does.
    WaitForSingleObject(g_over, g_bound_ms);
    ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

HeldStops::HeldStops(std::chrono::seconds bound) {
    [[maybe_unused]] const bool another = g_active.exchange(true);
    assert(!another && "one HeldStops at a time");
    g_held = k_none;
    g_bound_ms = static_cast<DWORD>(std::chrono::milliseconds(bound).count());
    g_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(hold, TRUE);
}

HeldStops::~HeldStops() {
    SetEvent(g_over);
    // Ended as the system's own handling of Ctrl+C ends a console program. Not after removing
    // the handler: that waits for a handler that runs, under Wine for ever.
    if (g_held != k_none) ExitProcess(STATUS_CONTROL_C_EXIT);
    SetConsoleCtrlHandler(hold, FALSE);
    CloseHandle(std::exchange(g_over, nullptr));
    g_active = false;
}

}  // namespace brimvale::console
