#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#endif

namespace brimvale::base {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
// While set, every thread that ends waits a little after its body and before the C runtime and
// winpthreads see it end (their own callbacks come later in the image's table): a busy machine
// opens the same window now and then.
std::atomic<bool> g_slow_exits{false};

void NTAPI slow_exit(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_DETACH && g_slow_exits.load()) Sleep(5);
}

[[gnu::section(".CRT$XLB"), gnu::used]] const PIMAGE_TLS_CALLBACK k_slow_exit = slow_exit;

// How many threads this process has now.
std::size_t own_thread_count() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    std::size_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

struct SlowExits {
    SlowExits() : m_threads_before(own_thread_count()) { g_slow_exits = true; }
    // Waits (up to 10 s) for the detached threads to be gone: bodies that have all run do not
    // mean threads that have ended, and Wine now and then crashes on leaving a process while
    // some of its threads are still ending.
    ~SlowExits() {
        for (int wait = 0; wait < 1000 && own_thread_count() > m_threads_before; ++wait) Sleep(10);
        g_slow_exits = false;
    }
    SlowExits(const SlowExits&) = delete;
    SlowExits& operator=(const SlowExits&) = delete;

private:
    std::size_t m_threads_before;
};
#else
struct SlowExits {};
#endif

// How often each body ran; shared with threads that may outlive a failed test.
struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> counts;

    void count(std::size_t which) {
        {
            const std::lock_guard lock(mutex);
            ++counts[which];
        }
        changed.notify_all();
    }
    std::vector<int> wait_for_all(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] {
            for (const int count : counts) {
                if (count == 0) return false;
            }
            return true;
        });
        return counts;
    }
};

TEST(Thread, EveryBodyRunsOnceWhileThreadsThatHaveEndedAreDetached) {
    constexpr std::size_t k_rounds = 200;
    const auto runs = std::make_shared<Runs>();
    runs->counts.assign(2 * k_rounds, 0);
    [[maybe_unused]] const SlowExits slow{};
    for (std::size_t round = 0; round < k_rounds; ++round) {
        Thread quick([runs, round] { runs->count(2 * round); });
        // Long enough for its body to end before it is detached.
        std::this_thread::sleep_for(1ms);
        quick.detach();
        Thread([runs, round] { runs->count(2 * round + 1); }).detach();
    }
    EXPECT_EQ(runs->wait_for_all(30s), std::vector<int>(2 * k_rounds, 1));
}

}  // namespace
}  // namespace brimvale::base
