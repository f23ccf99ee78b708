/*
 * Implements Thread by handing each operation to the std::thread it holds, whose rules for
 * joining, detaching, moving and destroying therefore apply unchanged.
 */
#include "base/thread.h"

#include <utility>

namespace brimvale::base {

Thread::Thread(std::move_only_function<void()> body) : m_thread(std::move(body)) {}
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept = default;
Thread::~Thread() = default;

bool Thread::joinable() const noexcept { return m_thread.joinable(); }
void Thread::join() { m_thread.join(); }
void Thread::detach() { m_thread.detach(); }

}  // namespace brimvale::base
