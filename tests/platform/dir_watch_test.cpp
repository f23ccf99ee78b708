/*
 * Drives a directory watcher with real file operations in temporary folders and counts the signals
 * it sends. The watcher calls the handler from its own thread, so the count and the caller's id
 * sit behind a mutex, and the test thread waits on a condition variable. Tests compare against a
 * count seen earlier, not an exact number, because one file operation may bring several signals.
 */
#include "platform/dir_watch.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/system_text.h"
#include "temp_dir.h"

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Counts the handler's calls and which thread made them.
struct Signals {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::thread::id caller;

    // The returned handler keeps a pointer to this object, so the Signals must outlive the
    // watcher. The tests declare it first, which destroys it last.
    ChangeHandler handler() {
        return [this] {
            {
                std::lock_guard lock(mutex);
                ++count;
                caller = std::this_thread::get_id();
            }
            changed.notify_all();
        };
    }
    /// Waits until more than `seen` signals came; the count then.
    int wait_beyond(int seen, std::chrono::milliseconds timeout) {
        // The predicate also covers a signal that came before the wait began. On a timeout the
        // count is returned unchanged, so the caller sees a value not above `seen`.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, timeout, [&] { return count > seen; });
        return count;
    }
    int now() {
        std::lock_guard lock(mutex);
        return count;
    }
};

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(DirWatcher, ReportsCreateChangeMoveAndRemoveOnItsOwnThread) {
    TempDir dir;
    Signals signals;
    auto watcher = open_dir_watcher(signals.handler());
    ASSERT_TRUE(watcher.has_value()) << watcher.error();
    ASSERT_TRUE((*watcher)->watch(dir.path()).has_value());

    int seen = 0;
    const auto expect_signal = [&](const char* what) {
        const int now = signals.wait_beyond(seen, 5s);
        EXPECT_GT(now, seen) << what;
        // Let the rest of one operation's events arrive before the next step.
        std::this_thread::sleep_for(50ms);
        // Reads the count anew after the pause, so late events of this step are not taken for the
        // next one's signal.
        seen = signals.now();
    };
    write_file(dir.path() / "Brimvale.lua", "BrimvaleDB = {}");
    expect_signal("create");
    std::ofstream(dir.path() / "Brimvale.lua", std::ios::app) << "\n";
    expect_signal("change");
    fs::rename(dir.path() / "Brimvale.lua", dir.path() / "Brimvale.lua.bak");
    expect_signal("move");
    fs::remove(dir.path() / "Brimvale.lua.bak");
    expect_signal("remove");
    // The watcher is still running and may write `caller`, so reading it needs the lock.
    std::lock_guard lock(signals.mutex);
    EXPECT_NE(signals.caller, std::this_thread::get_id());
}

TEST(DirWatcher, SubfoldersAreNotWatched) {
    TempDir dir;
    fs::create_directories(dir.path() / "sub");
    Signals signals;
    auto watcher = open_dir_watcher(signals.handler());
    ASSERT_TRUE(watcher.has_value()) << watcher.error();
    ASSERT_TRUE((*watcher)->watch(dir.path()).has_value());
    write_file(dir.path() / "sub" / "inner.lua", "x");
    // Expecting silence costs the full 300 ms. The write to outer.lua afterwards shows that the
    // watcher was working and the silence was not a dead watch.
    EXPECT_EQ(signals.wait_beyond(0, 300ms), 0);
    write_file(dir.path() / "outer.lua", "x");
    EXPECT_GT(signals.wait_beyond(0, 5s), 0);
}

TEST(DirWatcher, AMissingFolderOrAFileCannotBeWatched) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    Signals signals;
    auto watcher = open_dir_watcher(signals.handler());
    ASSERT_TRUE(watcher.has_value()) << watcher.error();
    // Opening the watcher succeeds without a folder; the failure belongs to the single watch call,
    // and the same watcher is used again for the next one.
    const auto missing = (*watcher)->watch(dir.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), test::missing_file_text());
    const auto file = (*watcher)->watch(dir.path() / "file");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), test::not_a_folder_text());
}

}  // namespace
}  // namespace brimvale::platform
