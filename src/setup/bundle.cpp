#include "setup/bundle.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/atomic_file.h"
#include "base/file.h"
#include "base/folder_listing.h"
#include "base/lines.h"
#include "base/utf8.h"
#include "platform/folder_swap.h"
#include "platform/links.h"
#include "setup/detect.h"
#include "setup/install_fs.h"

namespace brimvale::setup {
namespace {

constexpr std::string_view k_addon_name = "Brimvale";
constexpr std::string_view k_legacy_name = "ThistlemarCompanion";
constexpr std::string_view k_staging_name = "Brimvale.installing";
// An installed table of contents runs to a few hundred bytes; anything near this is no addon's.
constexpr std::size_t k_max_toc_bytes = 64 * 1024;

std::string file_error(std::string_view operation, const std::filesystem::path& path, const std::error_code& ec) {
    return fmt::format("{} {}: {}", operation, base::path_to_utf8(path), ec.message());
}

std::string rebrand_toc_line(std::string_view line) {
    if (line.size() >= 9 && line.starts_with("## Title:")) {
        return "## Title: Brimvale";
    }
    constexpr std::string_view k_old = "Thistlemar companion app";
    constexpr std::string_view k_new = "Brimvale Companion app";
    std::string out;
    for (std::size_t at; (at = line.find(k_old)) != std::string_view::npos;) {
        out += line.substr(0, at);
        out += k_new;
        line.remove_prefix(at + k_old.size());
    }
    out += line;
    return out;
}

std::string installed_name(std::string_view name) {
    if (name.size() > 18 && name.starts_with(k_legacy_name)) {
        return std::string(k_addon_name) + std::string(name.substr(k_legacy_name.size()));
    }
    return std::string(name);
}

bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

bool is_existing_file(const std::filesystem::path& path) { return SystemInstallFs().is_file(path); }

// The refusal of a link that this system can give up only together with the folder it leads
// to; `advice` is said after the way to install.
std::string link_refusal(const std::filesystem::path& link, std::string_view advice) {
    return fmt::format("{} is a link to another folder, which Brimvale leaves as it is. To install the addon here, "
                       "delete the link (the folder it leads to stays) and install again{}.",
                       base::path_to_utf8(link), advice);
}

std::expected<void, std::error_code> write_whole(const std::filesystem::path& path, std::string_view data) {
    auto file = base::File::open(path, base::File::Access::Write);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(data); !written) return written;
    return file->close();
}

// A legacy addon folder (recognised by its table of contents) goes to its moved-aside name. A
// link there moves as a name; one that this system would move only together with the folder it
// leads to (Wine renames what a link leads to) stays, as a linked addon folder does.
bool move_legacy_aside(const std::filesystem::path& addons) {
    const std::filesystem::path legacy = addons / k_legacy_name;
    if (!is_existing_file(legacy / (std::string(k_legacy_name) + ".toc"))) return false;
    if (platform::is_unremovable_link(legacy)) return false;
    const std::filesystem::path aside = addons / (std::string(k_legacy_name) + ".replaced-by-Brimvale");
    // A leftover that cannot go (a link among them) is not renamed onto.
    if (!platform::remove_tree(aside)) return false;
    std::error_code ec;
    std::filesystem::rename(legacy, aside, ec);
    return !ec;
}

}  // namespace

std::vector<InstallFile> install_files(std::span<const AddonFile> files) {
    std::vector<InstallFile> out;
    out.reserve(files.size());
    for (const AddonFile& file : files) {
        std::string name = installed_name(file.name);
        std::string contents =
            name.ends_with(".toc") ? rebrand_toc(base::decode_utf8_lossy(file.contents)) : std::string(file.contents);
        out.push_back({std::move(name), std::move(contents)});
    }
    return out;
}

std::vector<InstallFile> install_files() { return install_files(ADDON_FILES); }

std::string rebrand_toc(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        if (!out.empty()) out += '\n';
        out += rebrand_toc_line(base::take_line(text));
    }
    out += '\n';
    return out;
}

std::optional<std::string> toc_version(std::string_view text) {
    while (!text.empty()) {
        const std::string_view line = base::take_line(text);
        if (line.size() >= 11 && line.starts_with("## Version:")) {
            return std::string(base::trim_white_space(line.substr(11)));
        }
    }
    return std::nullopt;
}

std::string embedded_addon_version() {
    for (const InstallFile& file : install_files()) {
        if (file.name == "Brimvale.toc") {
            return toc_version(base::decode_utf8_lossy(file.contents)).value_or("?");
        }
    }
    return "?";
}

std::optional<InstalledAddon> installed_addon(const std::filesystem::path& addons_dir) {
    for (std::string_view name : {k_addon_name, k_legacy_name}) {
        auto text = base::read_file_limited(addons_dir / name / (std::string(name) + ".toc"), k_max_toc_bytes);
        if (!text || !base::is_valid_utf8(*text)) continue;
        if (auto version = toc_version(*text)) {
            return InstalledAddon{std::string(name), std::move(*version)};
        }
    }
    return std::nullopt;
}

bool addon_folder_is_kept_link(const std::filesystem::path& addons_dir) {
    return platform::is_unremovable_link(addons_dir / k_addon_name);
}

namespace {

std::expected<AddonInstallReport, std::string> install_through_staging(const std::filesystem::path& flavor_dir,
                                                                       const std::optional<AppMarker>& marker,
                                                                       std::span<const InstallFile> files) {
    const std::filesystem::path addons = addons_dir(flavor_dir);
    const std::filesystem::path addon_dir = addons / k_addon_name;
    const std::filesystem::path staging = addons / k_staging_name;
    if (addon_folder_is_kept_link(addons)) {
        // The link could only be replaced together with the folder it leads to.
        return std::unexpected(link_refusal(addon_dir, "; to keep your own copy, update it in that folder"));
    }
    if (platform::is_unremovable_link(staging)) return std::unexpected(link_refusal(staging, ""));
    std::error_code ec;
    std::filesystem::create_directories(addons, ec);
    if (ec) return std::unexpected(file_error("create", addons, ec));

    AddonInstallReport report;
    report.addon_dir = addon_dir;
    if (auto installed = installed_addon(addons)) report.previous = std::move(installed->version);

    // A leftover of an earlier failed install goes first, a link as a link; one that cannot go
    // would be written through or merged into the new addon.
    if (auto removed = platform::remove_tree(staging); !removed) {
        return std::unexpected(file_error("remove", staging, removed.error()));
    }
    std::filesystem::create_directories(staging, ec);
    if (ec) return std::unexpected(file_error("create", staging, ec));
    for (const InstallFile& file : files) {
        const std::filesystem::path path = (staging / base::path_from_utf8(file.name)).make_preferred();
        if (auto written = write_whole(path, file.contents); !written) {
            return std::unexpected(file_error("write", path, written.error()));
        }
    }
    if (marker) {
        if (auto written = write_whole(staging / "AppMarker.lua", app_marker_text(*marker)); !written) {
            return std::unexpected(file_error("write", staging, written.error()));
        }
    }
    if (auto replaced = platform::replace_folder(staging, addon_dir); !replaced) {
        return std::unexpected(replaced.error());
    }
    report.legacy_moved = move_legacy_aside(addons);
    report.migrated = migrate_saved_variables(flavor_dir);
    return report;
}

}  // namespace

std::expected<AddonInstallReport, std::string> install_addon(const std::filesystem::path& flavor_dir,
                                                             const std::optional<AppMarker>& marker,
                                                             std::span<const InstallFile> files) {
    const std::filesystem::path addons = addons_dir(flavor_dir);
    // An install or refresh cut short between its two renames left the old addon only in its
    // aside folder: back in place, it counts as installed. Where it cannot come back, the new
    // addon takes its place all the same.
    static_cast<void>(platform::restore_replaced_folder(addons / k_addon_name));
    auto report = install_through_staging(flavor_dir, marker, files);
    auto kept = platform::remove_swap_leftovers(addons / k_addon_name, addons / k_staging_name);
    if (report) report->leftovers = std::move(kept);
    return report;
}

std::expected<AddonInstallReport, std::string> install_addon(const std::filesystem::path& flavor_dir,
                                                             const std::optional<AppMarker>& marker) {
    return install_addon(flavor_dir, marker, install_files());
}

std::vector<std::filesystem::path> migrate_saved_variables(const std::filesystem::path& flavor_dir) {
    std::vector<std::filesystem::path> migrated;
    for (const auto& account : base::list_folder(flavor_dir / "WTF" / "Account")) {
        const std::filesystem::path folder = account.path() / "SavedVariables";
        const std::filesystem::path legacy = folder / (std::string(k_legacy_name) + ".lua");
        const std::filesystem::path current = folder / (std::string(k_addon_name) + ".lua");
        if (!is_existing_file(legacy) || path_exists(current)) continue;
        std::error_code copy_ec;
        if (std::filesystem::copy_file(legacy, current, copy_ec)) migrated.push_back(current);
    }
    return migrated;
}

}  // namespace brimvale::setup
