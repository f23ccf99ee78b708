#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "companion/consent.h"
#include "companion/live.h"
#include "desktop/uploads.h"

namespace brimvale::desktop {

/// What the window shows of the background work: written by the sync worker and the consent
/// thread, copied by the window once a frame.
struct StatusSnapshot {
    std::optional<companion::LivePayload> group = {};
    /// The flavour id of each flavour folder, in detection order.
    std::vector<std::string> flavors = {};
    /// "Last uploads", at most 8, newest first.
    std::vector<UploadEntry> uploads = {};
    /// The linked account's name; none when not linked (or not yet checked).
    std::optional<std::string> account = {};
    /// name-realm of the newest snapshot.
    std::optional<std::string> character = {};
    /// "server: {}": the last request could not reach the service, or the last link check
    /// failed. Set at once by a network failure of any of the worker's requests, cleared by the
    /// next answer; the account stays.
    std::optional<std::string> server_problem = {};
    /// The consent thread's last problem: "Help improve Brimvale: {}".
    std::optional<std::string> message = {};
    /// "upload failed: {}" while the newest upload outcome is a failure.
    std::optional<std::string> upload_problem = {};
    /// That failure got no answer: it is not shown while `server_problem` says the same.
    bool upload_unanswered = false;
    bool link_checked = false;
    /// The sync worker is checking the link: set when a check begins (the first one from the
    /// worker's start), cleared with its result or when the worker cannot start. A check ends
    /// within the credential store's and the request's own time-outs.
    bool link_check_running = false;
    /// A token is stored but the last link check could not learn its account: the service did
    /// not answer as it should (a start before the network is up). It counts as linked.
    bool token_unconfirmed = false;
    /// Counts the rechecks asked for: a check marks the link checked only when no recheck was
    /// asked while it ran.
    std::uint64_t link_generation = 0;
    bool paused = false;
    bool combat_enabled = false;
    bool raw_logs_enabled = false;
    /// The sync worker has finished a pass.
    bool worker_ran = false;
    companion::ImproveStatus improve = companion::ImproveStatus::Unknown;
};

/// The status record shared by the threads. Each lock is held only to copy or store values
/// that are ready, never across a request or a folder listing.
class SharedStatus {
public:
    [[nodiscard]] StatusSnapshot snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_status;
    }
    /// Runs `change` on the record under the lock.
    template <typename Change>
    void update(Change&& change) {
        std::lock_guard lock(m_mutex);
        std::forward<Change>(change)(m_status);
    }
    /// Reads one value under the lock.
    template <typename Read>
    [[nodiscard]] auto read(Read&& read) const {
        std::lock_guard lock(m_mutex);
        return std::forward<Read>(read)(std::as_const(m_status));
    }

private:
    mutable std::mutex m_mutex;
    StatusSnapshot m_status;
};

/// Linked as far as setup and the tray are concerned: an account is known, or a stored token
/// could not be checked. Only a refused token or none sends the player to the link step.
[[nodiscard]] inline bool counts_as_linked(const StatusSnapshot& status) {
    return status.account.has_value() || status.token_unconfirmed;
}

/// Makes the sync worker check the link at its next pass, also when a check is under way: that
/// one's result is dropped.
void force_link_recheck(SharedStatus& status);

}  // namespace brimvale::desktop
