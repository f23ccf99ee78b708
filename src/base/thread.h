#pragma once

// The programs' threads. On Windows they are started with the C runtime's _beginthreadex rather
// than through std::thread, whose winpthreads hands the record of a thread detached after its
// body ended back to its pool while that thread, still exiting, writes to it: the next thread
// started on the record can then begin without its body (it ends at once with exit code 128)
// or without its state (it crashes at its first instruction).
#include <functional>
#ifndef _WIN32
#include <thread>
#endif

namespace brimvale::base {

/// One thread, used as a std::thread is: joined or detached before it is destroyed.
class Thread {
public:
    Thread() noexcept = default;
    /// Starts `body` on a new thread. Throws std::system_error when no thread can start, as
    /// std::thread does; an exception that leaves `body` ends the program.
    explicit Thread(std::move_only_function<void()> body);
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    /// Ends the program when the thread is still joinable, as std::thread does.
    ~Thread();

    [[nodiscard]] bool joinable() const noexcept;
    /// Waits for the thread to end. Throws std::system_error when it is not joinable.
    void join();
    /// Lets the thread run on alone. Throws std::system_error when it is not joinable.
    void detach();

private:
#ifdef _WIN32
    void* m_handle = nullptr;  // HANDLE
#else
    std::thread m_thread;
#endif
};

}  // namespace brimvale::base
