#pragma once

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
    /// The last problem: "server: {}" or "Help improve Brimvale: {}".
    std::optional<std::string> message = {};
    /// "upload failed: {}" while the newest upload outcome is a failure.
    std::optional<std::string> upload_problem = {};
    bool link_checked = false;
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

/// Makes the sync worker check the link at its next pass.
void force_link_recheck(SharedStatus& status);

}  // namespace brimvale::desktop
