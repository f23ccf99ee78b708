/*
 * Writes the carried addon into game folders and turns each outcome into one line of text for
 * display. A caller builds a marker first and passes it on with the detection result, so the
 * folders of one run share the same version, account and time.
 */
#include "desktop/addon_install.h"

#include <fmt/format.h>

#include "client/api_client.h"
#include "setup/bundle.h"

namespace brimvale::desktop {

std::uint64_t unix_time_secs(std::chrono::system_clock::time_point now) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The count is signed before the cast: five seconds before 1970 gives -5, which as an unsigned
    // value would be a time in the far future.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

setup::AppMarker app_marker(std::optional<std::string> account, std::chrono::system_clock::time_point now) {
    return setup::AppMarker{
        .app_version = std::string(client::k_app_version),
        .linked_as = std::move(account),
        .written_at = unix_time_secs(now),
    };
}

std::string install_result_line(const AddonEntry& entry, const setup::AppMarker& marker) {
    const auto report = setup::install_addon(entry.flavor.path, marker);
    if (!report) return fmt::format("{}: {}", entry.flavor.folder, report.error());
    std::string line = fmt::format("{}: installed Brimvale {}", entry.flavor.folder, setup::embedded_addon_version());
    if (report->previous) line += fmt::format(" (was {})", *report->previous);
    if (!report->migrated.empty()) line += ", saved data migrated";
    // Folders that could not be deleted do not make the install a failure; they only lengthen its
    // line.
    for (const auto& kept : report->leftovers) line += fmt::format("; could not delete {}", kept);
    return line;
}

std::vector<std::string> install_addon_everywhere(const DetectionResult& detection, const setup::AppMarker& marker) {
    std::vector<std::string> lines;
    for (const AddonEntry& entry : detection.addons) lines.push_back(install_result_line(entry, marker));
    return lines;
}

}  // namespace brimvale::desktop
