/*
 * Failed pulls wait both in a queue in memory and as files in a retry folder, so that load can
 * rebuild the queue after a restart. load has to run before add: a copy written earlier would be
 * found in the folder and queued a second time. Two separate times hold back the next try, the
 * queue's own growing wait and the server's rate limit, and due needs both to have passed. A
 * success clears only the first.
 */
#include "companion/retry_queue.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "companion/encounter.h"

namespace brimvale::companion {
namespace fs = std::filesystem;

namespace {

// The milliseconds that begin a copy's name, "{ms}-encounter-{label}.json"; 0 when none.
std::int64_t written_at_ms(const fs::path& copy) {
    // Parsing stops at the first character that is not a digit, so
    // "1700000000000-encounter-x.json" gives 1700000000000. A number too large for 64 bits gives
    // 0.
    const std::string name = copy.filename().string();
    std::int64_t ms = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), ms);
    return error == std::errc() && end != name.data() ? ms : 0;
}

WaitingPull waiting_from_copy(const fs::path& copy) {
    // The file's stem and full name stand in for the pull id and description until the body can be
    // read and described.
    WaitingPull pull{copy, copy.stem().string(), copy.filename().string(), written_at_ms(copy)};
    // The copy is what will be sent; when it cannot be read now, the try reports why.
    if (auto body = base::read_file(copy)) {
        if (auto described = describe_encounter_body(*body)) {
            pull.pull_id = std::move(described->pull_id);
            pull.description = std::move(described->description);
        }
    }
    return pull;
}

}  // namespace

fs::path RetryQueue::folder(const fs::path& outbox) { return outbox / "retry"; }

void RetryQueue::load(const fs::path& outbox) {
    if (m_loaded) return;
    m_loaded = true;
    std::vector<fs::path> copies;
    std::error_code ec;
    // A missing folder sets `ec` and the loop never starts; an error midway ends it, and the
    // copies found so far are still queued.
    for (fs::directory_iterator it(folder(outbox), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json") copies.push_back(it->path());
    }
    // Names sort as text, which is also oldest first as long as their leading milliseconds have
    // the same number of digits.
    std::ranges::sort(copies);
    for (const auto& copy : copies) m_pulls.push_back(waiting_from_copy(copy));
    // Whatever an earlier run left beyond the cap goes first.
    while (m_pulls.size() > k_retry_max_pulls) pop_front();
}

std::expected<std::vector<WaitingPull>, std::string> RetryQueue::add(const fs::path& outbox,
                                                                     std::string_view file_name, std::string pull_id,
                                                                     std::string description, std::string_view body,
                                                                     std::int64_t now_ms) {
    const fs::path dir = folder(outbox);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    const fs::path copy = dir / file_name;
    // The file comes first, so a pull is queued only once its copy is on disk. The name must end
    // in ".json" for load to find it again.
    if (auto written = base::write_file_atomic(copy, body); !written) {
        return std::unexpected(std::move(written.error().message));
    }
    m_pulls.push_back({copy, std::move(pull_id), std::move(description), now_ms});
    std::vector<WaitingPull> dropped;
    while (m_pulls.size() > k_retry_max_pulls) {
        // Copied, not moved: pop_front still needs the path to delete the file.
        dropped.push_back(m_pulls.front());
        pop_front();
    }
    return dropped;
}

bool RetryQueue::due(std::chrono::steady_clock::time_point now) const {
    if (m_pulls.empty()) return false;
    // A time that is not set holds nothing back, and a try is due at the exact moment as well.
    return (!m_next_try || now >= *m_next_try) && (!m_rate_limited_until || now >= *m_rate_limited_until);
}

void RetryQueue::note_rate_limit(std::chrono::steady_clock::time_point now, std::chrono::seconds retry_after) {
    if (retry_after <= std::chrono::seconds::zero()) return;
    const auto until = now + std::min(retry_after, k_retry_longest_wait);
    // The limit can only move later; a shorter pause reported afterwards does not cut it.
    if (!m_rate_limited_until || until > *m_rate_limited_until) m_rate_limited_until = until;
}

std::chrono::seconds RetryQueue::until_next_try(std::chrono::steady_clock::time_point now) const {
    auto next = m_next_try.value_or(now);
    if (m_rate_limited_until) next = std::max(next, *m_rate_limited_until);
    // Rounds up, so that 1.2 s left gives 2 s and a caller waiting that long does not come too
    // early.
    return std::chrono::ceil<std::chrono::seconds>(std::max(next - now, std::chrono::steady_clock::duration::zero()));
}

std::chrono::seconds RetryQueue::back_off(std::chrono::steady_clock::time_point now,
                                          std::chrono::seconds retry_after) {
    note_rate_limit(now, retry_after);
    // Uses the wait before it doubles: failed tries in a row wait 30, 60, 120, 240, 480, 960 and
    // then 1800 s, as 1920 is cut to the longest wait.
    m_next_try = now + m_wait;
    m_wait = std::min(m_wait * 2, k_retry_longest_wait);
    return until_next_try(now);
}

std::chrono::seconds RetryQueue::hold(std::chrono::steady_clock::time_point now, std::chrono::seconds retry_after) {
    // Several new pulls failing close together count as one failure. If a try was set 30 s ahead
    // and another pull fails 10 s later, this returns 20 s and m_wait does not double again.
    if (!m_next_try || *m_next_try <= now) return back_off(now, retry_after);
    note_rate_limit(now, retry_after);
    return until_next_try(now);
}

// The server's own pause still holds: only the growing wait starts again.
void RetryQueue::service_reachable() {
    m_next_try.reset();
    m_wait = k_retry_first_wait;
}

void RetryQueue::pop_front() {
    std::error_code ignored;  // a copy that cannot be deleted is only found again at the next start
    // The queue must not be empty here. The file goes first, while the entry still holds its path.
    fs::remove(m_pulls.front().copy, ignored);
    m_pulls.pop_front();
}

std::string describe_wait(std::chrono::seconds wait) {
    const auto total = wait.count();
    if (total < 60) return fmt::format("{} s", total);
    // Whole minutes leave out the seconds: 120 gives "2 min", not "2 min 0 s".
    if (total % 60 == 0) return fmt::format("{} min", total / 60);
    return fmt::format("{} min {} s", total / 60, total % 60);
}

}  // namespace brimvale::companion
