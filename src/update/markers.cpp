#include "update/markers.h"

#include "base/path_text.h"

#include "update/fd.h"
#include "update/log.h"
#include "update/process.h"
#include "update/swap.h"
#include "update/version.h"

#include "base/atomic_file.h"
#include "base/utf8.h"
#include "json/record.h"
#include "platform/env.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace brimvale::update {
namespace {

namespace fs = std::filesystem;

fs::path pending_path(const fs::path& updates) { return updates / "pending.json"; }
fs::path confirmed_path(const fs::path& updates) { return updates / "confirmed.json"; }

bool names_same_release(std::string_view a, std::string_view b) { return a == b || same_version(a, b); }

}  // namespace

const json::RecordTable<Pending>& Pending::json_record() {
    static const json::RecordTable<Pending> table("Pending", {
        json::field<&Pending::version>("version", json::Missing::Required),
        json::field<&Pending::from>("from", json::Missing::Required),
        json::field<&Pending::at>("at", json::Missing::Default),
    });
    return table;
}

fs::path updates_dir(const fs::path& settings_dir, const platform::Environment& environment) {
    if (const auto local = environment.get("LOCALAPPDATA")) {
        return fs::path(*local) / "Brimvale" / "updates";
    }
    return settings_dir / "updates";
}

fs::path updates_dir(const fs::path& settings_dir) { return updates_dir(settings_dir, platform::SystemEnvironment()); }

std::expected<void, std::string> write_pending(const fs::path& updates, const Pending& pending) {
    std::error_code ignored;
    fs::remove(confirmed_path(updates), ignored);
    if (auto written = write_file_over(pending_path(updates), json::record_to_json(pending)); !written) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(pending_path(updates)), written.error()));
    }
    return {};
}

std::optional<Pending> read_pending(const fs::path& updates) {
    const auto text = base::read_file(pending_path(updates));
    if (!text) {
        return std::nullopt;
    }
    auto pending = json::record_from_text<Pending>(*text);
    if (!pending) {
        return std::nullopt;
    }
    return std::move(*pending);
}

bool is_confirmed(const fs::path& updates, std::string_view version) {
    const auto text = base::read_file(confirmed_path(updates));
    if (!text || !base::is_valid_utf8(*text)) {
        return false;
    }
    return names_same_release(base::trim_white_space(*text), version);
}

bool confirm_start(const fs::path& updates, std::string_view running_version) {
    const auto pending = read_pending(updates);
    if (!pending || !names_same_release(pending->version, running_version)) {
        return false;
    }
    return write_file_over(confirmed_path(updates), running_version).has_value();
}

std::expected<void, std::string> wait_for_confirmation(const fs::path& updates, std::string_view version,
                                                       ChildProcess& child, std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    // The confirmation is looked at before the exit: a child that confirms and exits counts.
    while (!is_confirmed(updates, version)) {
        if (const auto status = child.try_wait()) {
            return std::unexpected(fmt::format("the new version exited before starting up ({})", status->describe()));
        }
        if (std::chrono::steady_clock::now() - start >= timeout) {
            child.terminate();
            return std::unexpected(fmt::format("the new version did not confirm its start within {}s",
                                               std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

void clear_markers(const fs::path& updates) {
    std::error_code ignored;
    fs::remove(pending_path(updates), ignored);
    fs::remove(confirmed_path(updates), ignored);
}

StartupReport startup_check(const fs::path& updates, const fs::path& install_dir, std::string_view running_version,
                            const UpdateLog& log, const UnixClock& clock) {
    if (const auto pending = read_pending(updates)) {
        const std::uint64_t now = clock();
        // A time in the future counts as age 0; a clock before 1970 cannot judge the age at all.
        const std::uint64_t age = now > pending->at ? now - pending->at : 0;
        const bool stale = now != 0 && age >= k_stale_marker_secs;
        const bool mine = names_same_release(pending->version, running_version);
        const bool confirmed_before = mine && is_confirmed(updates, running_version);
        // A hand-over to this version that is not yet confirmed is confirmed whatever its age:
        // the wall clock may have stepped while the old process waits for it. A confirmed one
        // that is stale is cleared below: its old process died before clearing it, and
        // confirming again at every start would keep the leftovers.
        if (mine && (!stale || !confirmed_before) && confirm_start(updates, running_version)) {
            log.write(fmt::format("v{} started after an update and confirmed it", running_version));
            return {{}, true};
        }
        // Unconfirmed, a hand-over to this version may still have its old process waiting, which
        // needs what it would restore.
        if (!stale || (mine && !confirmed_before)) {
            log.write(fmt::format("v{} started while an update to v{} is pending; leaving it alone", running_version,
                                  pending->version));
            return {};
        }
        log.write("found a stale update marker; cleared");
        clear_markers(updates);
    }
    StartupReport report;
    report.deleted = remove_leftovers(install_dir, executable_names());
    for (const auto& path : report.deleted) {
        log.write(fmt::format("deleted {}", base::path_to_utf8(path)));
    }
    std::sort(report.deleted.begin(), report.deleted.end());
    return report;
}

}  // namespace brimvale::update
