#include "update/extract.h"

#include "update/context.h"
#include "update/fd.h"
#include "update/manifest.h"
#include "update/platform_names.h"

#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace brimvale::update {
namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::expected<ZipArchive, std::string> open_archive(const std::filesystem::path& archive) {
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(fmt::format("{}: {}", archive.string(), errno_text()));
    }
    int code = 0;
    zip_t* opened = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
    if (opened == nullptr) {
        return std::unexpected(fmt::format("bad zip: {}", zip_error_text(code)));
    }
    // The archive owns the descriptor from here on.
    static_cast<void>(fd.release());
    return ZipArchive(opened);
}

/// The entry's Unix mode as its maker recorded it; none for makers other than Unix and DOS.
std::optional<std::uint32_t> unix_mode(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0 || attributes == 0) {
        return std::nullopt;
    }
    if (system == ZIP_OPSYS_UNIX) {
        return attributes >> 16;
    }
    if (system == ZIP_OPSYS_DOS) {
        std::uint32_t mode = (attributes & 0x10) != 0 ? 0040775 : 0100664;
        if ((attributes & 0x01) != 0) {
            mode &= 0555;
        }
        return mode;
    }
    return std::nullopt;
}

bool is_symlink_entry(zip_t* zip, zip_uint64_t index) {
    const auto mode = unix_mode(zip, index);
    return mode && (*mode & 0xA000) == 0xA000;
}

/// Guards against a path that resolves outside the destination through anything already on disk.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& target) {
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (ec) {
        return false;
    }
    const auto relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

std::expected<void, std::string> copy_entry(zip_file_t* entry, const std::filesystem::path& target,
                                            std::uint64_t declared) {
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
        return std::unexpected(fmt::format("{}: {}", target.string(), errno_text()));
    }
    std::array<char, 65536> buffer{};
    std::uint64_t copied = 0;
    // Reading one byte past the declared size is enough to catch a lying header.
    while (copied <= declared) {
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), declared + 1 - copied);
        const zip_int64_t got = zip_fread(entry, buffer.data(), want);
        if (got < 0) {
            return std::unexpected(fmt::format("{}: {}", target.string(), zip_file_strerror(entry)));
        }
        if (got == 0) {
            break;
        }
        if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
            return std::unexpected(fmt::format("{}: {}", target.string(), errno_text()));
        }
        copied += static_cast<std::uint64_t>(got);
    }
    if (copied != declared) {
        return std::unexpected(fmt::format("{}: unpacked {} bytes, header says {}", target.string(), copied, declared));
    }
    return {};
}

std::expected<void, std::string> fresh_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ec) {
        std::filesystem::create_directories(folder, ec);
    }
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    }
    return {};
}

std::expected<void, std::string> make_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    }
    return {};
}

}  // namespace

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
        path /= std::filesystem::path(std::string(part));
    }
    return path;
}

bool is_plain_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

std::expected<std::vector<std::filesystem::path>, std::string> extract_zip(const std::filesystem::path& archive,
                                                                           const std::filesystem::path& destination) {
    auto zip = open_archive(archive);
    if (!zip) {
        return std::unexpected(zip.error());
    }
    zip_t* z = zip->get();
    const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(z, 0));
    if (count > k_zip_max_entries) {
        return std::unexpected(fmt::format("zip has {} entries (max {})", count, k_zip_max_entries));
    }
    if (auto made = fresh_folder(destination); !made) {
        return std::unexpected(made.error());
    }
    std::error_code ec;
    const auto root = std::filesystem::canonical(destination, ec);
    if (ec) {
        return std::unexpected(fmt::format("{}: {}", destination.string(), ec.message()));
    }
    std::vector<std::filesystem::path> written;
    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < count; ++i) {
        ZipFile entry(zip_fopen_index(z, i, 0));
        if (!entry) {
            return std::unexpected(fmt::format("bad zip entry: {}", zip_strerror(z)));
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(z, i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
            return std::unexpected(fmt::format("bad zip entry: {}", zip_strerror(z)));
        }
        // Packages are stored or deflated; anything else is not ours.
        if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
            (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
            return std::unexpected(fmt::format("bad zip entry: {}", zip_error_text(ZIP_ER_COMPNOTSUPP)));
        }
        const char* raw = zip_get_name(z, i, ZIP_FL_ENC_RAW);
        const std::string_view raw_name = raw == nullptr ? std::string_view() : raw;
        const auto inside = enclosed_path(raw_name);
        if (!inside || (inside->empty() && !raw_name.ends_with('/') && !raw_name.ends_with('\\'))) {
            return std::unexpected(fmt::format("unsafe path in zip: {}", raw_name));
        }
        if (is_symlink_entry(z, i)) {
            return std::unexpected(fmt::format("symlink in zip: {}", inside->string()));
        }
        const auto target = destination / *inside;
        if (!inside->empty() && !lies_inside(root, target)) {
            return std::unexpected(fmt::format("unsafe path in zip: {}", raw_name));
        }
        if (raw_name.ends_with('/') || raw_name.ends_with('\\')) {
            if (auto made = make_folder(target); !made) {
                return std::unexpected(made.error());
            }
            continue;
        }
        total += stat.size;
        if (total > k_zip_max_total_bytes) {
            return std::unexpected(std::string("zip unpacks to more than the allowed size"));
        }
        if (auto made = make_folder(target.parent_path()); !made) {
            return std::unexpected(made.error());
        }
        if (auto copied = copy_entry(entry.get(), target, stat.size); !copied) {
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
    context.log.write(fmt::format("extracted {} files to {}", files->size(), destination.string()));
    for (const auto name : {k_platform_names.desktop_exe, k_platform_names.console_exe}) {
        if (!is_plain_file(destination / name)) {
            return std::unexpected(fmt::format("the package has no {}", name));
        }
    }
    return destination;
}

}  // namespace brimvale::update
