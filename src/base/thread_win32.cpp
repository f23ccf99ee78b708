/*
 * Runs a callable on a thread of the C runtime and owns the thread's handle. The constructor moves
 * the callable to the heap and passes it to run_body, which destroys it once it has run. A null
 * m_handle means not joinable: join, detach and a move out each leave it null, so a handle is
 * closed once.
 */
#include "base/thread.h"

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace brimvale::base {
namespace {

using Body = std::move_only_function<void()>;

// The body comes as the start argument itself, which the system hands the new thread unchanged.
// noexcept: an exception that leaves the body ends the program, as on a std::thread.
unsigned __stdcall run_body(void* body) noexcept {
    const std::unique_ptr<Body> owned(static_cast<Body*>(body));
    (*owned)();
    return 0;
}

[[noreturn]] void throw_not_joinable() { throw std::system_error(std::make_error_code(std::errc::invalid_argument)); }

}  // namespace

Thread::Thread(std::move_only_function<void()> body) {
    Body* const handed = new Body(std::move(body));
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, run_body, handed, 0, nullptr);
    if (handle == 0) {
        // Saved before the delete, which could change errno. No thread took the body over, so it
        // is freed here.
        const int error = errno;
        delete handed;
        throw std::system_error(error, std::generic_category(), "cannot start a thread");
    }
    m_handle = reinterpret_cast<void*>(handle);
}

Thread::Thread(Thread&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (joinable()) std::terminate();
    m_handle = std::exchange(other.m_handle, nullptr);
    return *this;
}

Thread::~Thread() {
    if (joinable()) std::terminate();
}

bool Thread::joinable() const noexcept { return m_handle != nullptr; }

void Thread::join() {
    if (!joinable()) throw_not_joinable();
    WaitForSingleObject(m_handle, INFINITE);
    CloseHandle(std::exchange(m_handle, nullptr));
}

void Thread::detach() {
    if (!joinable()) throw_not_joinable();
    // Closing the handle does not stop the thread; it gives up the means to wait for it.
    CloseHandle(std::exchange(m_handle, nullptr));
}

}  // namespace brimvale::base
