/*
 * Checks who gets the instance lock, where its file lies and when it becomes free again.
 * InstanceLock::try_take has three outcomes: an error, an empty optional when another holder has
 * the lock, or the lock itself, which lets go when destroyed. The first test uses a LockHolder on
 * a second thread as the rival; the others take the lock directly. Tests that depend on the lock's
 * folder set XDG_RUNTIME_DIR through a guard, since the variable is shared by the whole process.
 */
#include "platform/instance_lock.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lock_holder.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

// posix_spawnp takes the child's environment explicitly, and POSIX leaves the declaration of this
// variable to the program.
extern char** environ;
#endif

namespace brimvale::platform {
namespace {

using testing::LockHolder;
using testing::unique_lock_name;

#ifndef _WIN32
/// Points $XDG_RUNTIME_DIR elsewhere for one test (none: unset) and puts it back.
class RuntimeDir {
public:
    // A null value unsets the variable while "" sets it to empty; the location test needs both.
    explicit RuntimeDir(const char* value) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_old = old;
        if (value != nullptr) {
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    ~RuntimeDir() {
        if (m_old) {
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    // Empty when the variable was unset before, so the destructor can tell that from an empty
    // value. It is a copy because setenv may invalidate what getenv returned.
    std::optional<std::string> m_old;
};
#endif

TEST(InstanceLock, OneProcessHoldsItAtATimeAndTellsTheOthersItsPort) {
    TempDir dir;
#ifndef _WIN32
    const RuntimeDir runtime(nullptr);
#endif
    const std::string name = unique_lock_name();
    auto holder = std::make_unique<LockHolder>(name, dir.path());
    // Being refused is no error: the outer result succeeds and the inner optional is empty.
    const auto refused = InstanceLock::try_take(name, dir.path());
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_FALSE(refused->has_value());
    EXPECT_EQ(published_instance_port(name, dir.path()), std::nullopt);
    holder->publish(47652);
    EXPECT_EQ(published_instance_port(name, dir.path()), 47652);

    // Gone with its holder: the next one publishes afresh.
    holder.reset();
    auto taken = InstanceLock::try_take(name, dir.path());
    ASSERT_TRUE(taken && taken->has_value());
    // The port 47652 of the former holder must not show through while the new holder has not
    // published its own.
    EXPECT_EQ(published_instance_port(name, dir.path()), std::nullopt);
    ASSERT_TRUE((*taken)->publish_port(51234));
    EXPECT_EQ(published_instance_port(name, dir.path()), 51234);
}

#ifndef _WIN32
TEST(InstanceLock, LiesInTheRuntimeFolderElseInTheFallbackFolder) {
    TempDir runtime_dir;
    TempDir fallback;
    const std::string name = unique_lock_name();
    const std::string file = name + ".lock";
    struct Case {
        const char* runtime;
        std::filesystem::path expected;
    };
    const std::string runtime_text = runtime_dir.path().string();
    // Only the absolute path is used as the runtime folder; unset, empty and relative values each
    // lead to the fallback.
    for (const Case& c : {Case{runtime_text.c_str(), runtime_dir.path() / file}, Case{nullptr, fallback.path() / file},
                          Case{"", fallback.path() / file}, Case{"relative/run", fallback.path() / file}}) {
        SCOPED_TRACE(c.runtime != nullptr ? c.runtime : "(unset)");
        const RuntimeDir runtime(c.runtime);
        auto taken = InstanceLock::try_take(name, fallback.path());
        ASSERT_TRUE(taken && taken->has_value());
        EXPECT_TRUE(std::filesystem::exists(c.expected));
        // Three cases expect the same fallback file, so one left behind would let the next case's
        // existence check pass by itself.
        std::filesystem::remove(c.expected);
    }
}

TEST(InstanceLock, AProgramTheHolderStartedDoesNotKeepItAfterTheHolderLetsGo) {
    TempDir dir;
    const RuntimeDir runtime(nullptr);
    const std::string name = unique_lock_name();
    auto held = InstanceLock::try_take(name, dir.path());
    ASSERT_TRUE(held && held->has_value());
    const char* argv[] = {"sleep", "30", nullptr};
    pid_t child = -1;
    // The child starts while the lock is held, so a lock descriptor inherited across exec would
    // keep the lock alive in it for 30 seconds.
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    held->reset();
    // Tried while the child still runs, which is the point of the test. The result is asserted
    // only after the child is killed and reaped, so a failure leaves no process behind.
    const auto again = InstanceLock::try_take(name, dir.path());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->has_value());
}
#endif

}  // namespace
}  // namespace brimvale::platform
