/*
 * Reports changes in watched folders through inotify. One thread sleeps in poll on two
 * descriptors: the inotify queue, whose events are turned into handler calls, and an eventfd that
 * the destructor writes to so that the thread ends. watch() may add folders while the thread is
 * running, because the kernel feeds them all into the same queue.
 */
#include "platform/dir_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace brimvale::platform {
namespace {

// One save can raise several of these events, such as a modify and a close, and so several handler
// calls. IN_ONLYDIR makes watch() fail for a path that is not a folder.
constexpr std::uint32_t k_watch_mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                       IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string system_error_text(int error) { return std::strerror(error); }

class InotifyWatcher final : public DirWatcher {
public:
    InotifyWatcher(int inotify_fd, int stop_fd, ChangeHandler handler)
        : m_inotify(inotify_fd), m_stop(stop_fd), m_handler(std::move(handler)), m_thread([this] { run(); }) {}

    ~InotifyWatcher() override {
        const std::uint64_t one = 1;
        // The thread also ends on a failed poll, so a failed wake-up cannot hang the join.
        (void)!::write(m_stop, &one, sizeof one);
        // The join comes before the closes, so the thread cannot poll or read a closed descriptor.
        // The handler must not destroy the watcher, since the thread would then join itself.
        m_thread.join();
        ::close(m_inotify);
        ::close(m_stop);
    }
    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    std::expected<void, std::string> watch(const std::filesystem::path& dir) override {
        if (::inotify_add_watch(m_inotify, dir.c_str(), k_watch_mask) < 0) {
            return std::unexpected(system_error_text(errno));
        }
        return {};
    }

private:
    void run() {
        std::array<pollfd, 2> fds{pollfd{m_inotify, POLLIN, 0}, pollfd{m_stop, POLLIN, 0}};
        alignas(inotify_event) std::array<char, 16384> buffer{};
        for (;;) {
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stopping takes precedence: events still queued at that moment are dropped.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            const ssize_t got = ::read(m_inotify, buffer.data(), buffer.size());
            // The descriptor is non-blocking, so a read that finds nothing returns here and the
            // thread waits in poll again.
            if (got <= 0) continue;
            deliver(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }

    void deliver(std::string_view events) const {
        std::size_t at = 0;
        while (at + sizeof(inotify_event) <= events.size()) {
            inotify_event event{};
            // Copied out because the buffer is only a run of bytes to the compiler.
            std::memcpy(&event, events.data() + at, sizeof event);
            // Records vary in length: len counts the name with its null padding, so a 16-byte
            // header with a len of 16 moves on by 32. This comes before the continue below, which
            // would otherwise loop on the same record.
            at += sizeof(inotify_event) + event.len;
            // The end of a watch follows its folder's removal, which was already reported.
            if ((event.mask & IN_IGNORED) != 0) continue;
            m_handler();
        }
    }

    int m_inotify;
    int m_stop;
    ChangeHandler m_handler;
    // Must stay the last member: members are initialized in order of declaration, and the thread
    // uses the others as soon as it starts.
    std::thread m_thread;
};

}  // namespace

std::expected<std::unique_ptr<DirWatcher>, std::string> open_dir_watcher(ChangeHandler handler) {
    const int inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_fd < 0) return std::unexpected(system_error_text(errno));
    const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(inotify_fd);
        return std::unexpected(system_error_text(error));
    }
    return std::make_unique<InotifyWatcher>(inotify_fd, stop_fd, std::move(handler));
}

}  // namespace brimvale::platform
