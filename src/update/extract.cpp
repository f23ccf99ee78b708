/*
 * Unpacks a ZIP archive into a freshly emptied folder and checks that the package holds both
 * programs. `extract_zip` takes the entries in archive order: each name becomes a relative path
 * through `enclosed_path`, its place on disk is tested against the canonical destination, and its
 * declared size is added to a running total before `copy_entry` writes the data. The first failure
 * ends the run and leaves what was already unpacked, which the next run wipes. `extract_package`
 * chooses the destination and looks for the programs afterwards.
 */
#include "update/extract.h"

#include "base/file.h"
#include "base/path_text.h"
#include "platform/links.h"
#include "update/context.h"
#include "update/manifest.h"
#include "update/platform_names.h"
#include "update/zip_reader.h"

#include <fmt/format.h>

#include <array>
#include <memory>

namespace brimvale::update {
namespace {

/// Guards against a path that resolves outside the destination through anything already on disk.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& target) {
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(target, ec);
    // A path that cannot be resolved counts as outside.
    if (ec) {
        return false;
    }
    // Both sides must be canonical for this comparison. With root "/u/extracted", a target that
    // resolves to "/u/other/x" gives "../other/x" and is refused; on Windows a different drive
    // gives an empty path, refused as well.
    const auto relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

std::expected<void, std::string> copy_entry(ZipEntryStream& entry, const std::filesystem::path& target,
                                            std::uint64_t declared) {
    const std::string target_text = base::path_to_utf8(target);
    auto out = base::File::open(target, base::File::Access::Write);
    if (!out) {
        return std::unexpected(fmt::format("{}: {}", target_text, out.error().message()));
    }
    std::array<char, 65536> buffer{};
    std::uint64_t copied = 0;
    // Reading one byte past the declared size is enough to catch a lying header.
    while (copied <= declared) {
        // For a declared size of 10 the first read asks for at most 11 bytes. An entry holding 11
        // or more ends the loop with `copied` at 11, and one that ends early leaves it below 10;
        // both fail the equality test below. A declared size of 0 still tries to read one byte.
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), declared + 1 - copied);
        const auto got = entry.read(buffer.data(), static_cast<std::size_t>(want));
        if (!got) {
            return std::unexpected(fmt::format("{}: {}", target_text, got.error()));
        }
        if (*got == 0) {
            break;
        }
        if (auto written = out->write_all(std::string_view(buffer.data(), *got)); !written) {
            return std::unexpected(fmt::format("{}: {}", target_text, written.error().message()));
        }
        copied += *got;
    }
    if (copied != declared) {
        return std::unexpected(fmt::format("{}: unpacked {} bytes, header says {}", target_text, copied, declared));
    }
    return {};
}

std::expected<void, std::string> fresh_folder(const std::filesystem::path& folder) {
    auto removed = platform::remove_tree(folder);
    // Carries the removal's error over, so that the folder is only created after a successful wipe
    // and one check reports either failure.
    std::error_code ec = removed ? std::error_code() : removed.error();
    if (!ec) {
        std::filesystem::create_directories(folder, ec);
    }
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(folder), ec.message()));
    }
    return {};
}

std::expected<void, std::string> make_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(folder), ec.message()));
    }
    return {};
}

}  // namespace

// Splits by hand instead of using `std::filesystem::path`, whose idea of a separator depends on
// the host. "a/./b\..\c.txt" pushes "a" and "b", drops "b" at "..", and ends as "a/c.txt". In
// "a/../../b" the second ".." finds no part left, so the name is refused. A name such as "./"
// gives an empty path, which is still a value; callers must handle it.
std::optional<std::filesystem::path> enclosed_path(std::string_view raw_name) {
    if (raw_name.empty() || raw_name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Roots and drive prefixes on either system; a colon also names an alternate stream on
    // Windows, so no part may hold one.
    if (raw_name.front() == '/' || raw_name.front() == '\\' || raw_name.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = raw_name;
    while (!rest.empty()) {
        const auto cut = rest.find_first_of("/\\");
        const auto part = rest.substr(0, cut);
        // Without another separator the rest becomes empty, which ends the loop after this part.
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::filesystem::path path;
    for (const auto part : parts) {
        path /= base::path_from_utf8(part);
    }
    return path;
}

bool is_plain_file(const std::filesystem::path& path) {
    return platform::path_kind(path) == platform::PathKind::File;
}

std::expected<std::vector<std::filesystem::path>, std::string> extract_zip(const std::filesystem::path& archive,
                                                                           const std::filesystem::path& destination) {
    return extract_zip(archive, destination, open_zip);
}

std::expected<std::vector<std::filesystem::path>, std::string> extract_zip(const std::filesystem::path& archive,
                                                                           const std::filesystem::path& destination,
                                                                           ZipOpener open_archive) {
    auto zip = open_archive(archive);
    if (!zip) {
        return std::unexpected(zip.error());
    }
    const std::vector<ZipEntryInfo>& entries = (*zip)->entries();
    // Tested before the destination is wiped, so an archive with too many entries leaves the old
    // contents alone.
    if (entries.size() > k_zip_max_entries) {
        return std::unexpected(fmt::format("zip has {} entries (max {})", entries.size(), k_zip_max_entries));
    }
    if (auto made = fresh_folder(destination); !made) {
        return std::unexpected(made.error());
    }
    std::error_code ec;
    // `canonical` needs an existing path, so this has to follow `fresh_folder`.
    const auto root = std::filesystem::canonical(destination, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(destination), ec.message()));
    }
    std::vector<std::filesystem::path> written;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntryInfo& info = entries[i];
        auto entry = (*zip)->open(i);
        if (!entry) {
            return std::unexpected(fmt::format("bad zip entry: {}", entry.error()));
        }
        const std::string_view raw_name = info.raw_name;
        const bool is_folder = raw_name.ends_with('/') || raw_name.ends_with('\\');
        const auto inside = enclosed_path(raw_name);
        // An empty path means the destination itself, which only a folder entry may name. "a/.."
        // collapses to nothing and does not end in a separator, so it is refused as a file.
        if (!inside || (inside->empty() && !is_folder)) {
            return std::unexpected(fmt::format("unsafe path in zip: {}", raw_name));
        }
        // The Unix file type sits in the high bits of the mode. A regular file's 0x81A4 masks to
        // 0x8000 and passes, while a link's 0xA1FF masks to 0xA000 and is refused. Entries without
        // a Unix mode skip this test.
        if (info.unix_mode && (*info.unix_mode & 0xA000) == 0xA000) {
            return std::unexpected(fmt::format("symlink in zip: {}", base::path_to_generic_utf8(*inside)));
        }
        const auto target = destination / *inside;
        // `enclosed_path` judges only the text of the name; this looks at what the path resolves
        // to on disk. The empty path is the root itself and needs no such test.
        if (!inside->empty() && !lies_inside(root, target)) {
            return std::unexpected(fmt::format("unsafe path in zip: {}", raw_name));
        }
        if (is_folder) {
            if (auto made = make_folder(target); !made) {
                return std::unexpected(made.error());
            }
            continue;
        }
        // Counts declared sizes, so the limit can stop an entry before any of it is written: after
        // one of 300,000,000 bytes, a second of the same size brings the total to 600,000,000 and
        // is refused. `copy_entry` then holds the data to the declared size.
        total += info.size;
        if (total > k_zip_max_total_bytes) {
            return std::unexpected(std::string("zip unpacks to more than the allowed size"));
        }
        // An archive need not list a folder before the files in it, so the parent is created for
        // each file.
        if (auto made = make_folder(target.parent_path()); !made) {
            return std::unexpected(made.error());
        }
        if (auto copied = copy_entry(**entry, target, info.size); !copied) {
            return std::unexpected(copied.error());
        }
        written.push_back(target);
    }
    return written;
}

std::expected<std::filesystem::path, std::string> extract_package(const UpdateContext& context,
                                                                  const Manifest& manifest,
                                                                  const std::filesystem::path& archive) {
    const auto destination = context.updates_dir / manifest.version / "extracted";
    auto files = extract_zip(archive, destination);
    if (!files) {
        return std::unexpected(files.error());
    }
    context.log.write(fmt::format("extracted {} files to {}", files->size(), base::path_to_utf8(destination)));
    for (const auto name : {k_platform_names.desktop_exe, k_platform_names.console_exe}) {
        // Checked here so that a package lacking a program fails before the installed files are
        // touched.
        if (!is_plain_file(destination / name)) {
            return std::unexpected(fmt::format("the package has no {}", name));
        }
    }
    return destination;
}

}  // namespace brimvale::update
