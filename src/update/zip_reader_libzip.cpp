/*
 * Serves the same reader interface through libzip. The file is opened here first, so that a
 * missing file gives the system's message and only a malformed one is called a bad zip. The
 * constructor then copies each entry's name, size, mode and method into lists sharing libzip's
 * index, and open uses them to turn entries away before any data is read. libzip does the
 * unpacking and the CRC check.
 */
#include "update/zip_reader.h"

#include <fmt/format.h>
#include <zip.h>

#include "base/file.h"
#include "base/path_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brimvale::update {
namespace {

struct ZipCloser {
    // Discarding lets go of the archive without writing anything back, which suits one opened
    // read-only, and it has no failure to report.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The text belongs to the error object, so it is copied before zip_error_fini frees it.
std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Must give the same modes as mode_of in the inflate reader, or the two builds would disagree
// about one package.
std::optional<std::uint32_t> unix_mode(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0 || attributes == 0) {
        return std::nullopt;
    }
    if (system == ZIP_OPSYS_UNIX) return attributes >> 16;
    if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS) {
        std::uint32_t mode = (attributes & 0x10) != 0 ? 0040775 : 0100664;
        if ((attributes & 0x01) != 0) mode &= ~0222U;  // read-only: no write bits
        return mode;
    }
    return std::nullopt;
}

class LibzipStream final : public ZipEntryStream {
public:
    explicit LibzipStream(zip_file_t* file) : m_file(file) {}
    std::expected<std::size_t, std::string> read(char* data, std::size_t size) override {
        const zip_int64_t got = zip_fread(m_file.get(), data, size);
        // A negative count is libzip's failure sign and has to be caught before the cast, which
        // would make it a huge size.
        if (got < 0) return std::unexpected(std::string(zip_file_strerror(m_file.get())));
        return static_cast<std::size_t>(got);
    }

private:
    std::unique_ptr<zip_file_t, ZipFileCloser> m_file;
};

class LibzipReader final : public ZipReader {
public:
    // m_zip takes the archive before the loop runs, so it is released even if growing a list
    // throws.
    explicit LibzipReader(zip_t* zip) : m_zip(zip) {
        const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(zip, 0));
        for (zip_uint64_t i = 0; i < count; ++i) {
            ZipEntryInfo info;
            // The raw flag stops libzip from guessing an encoding and converting the name.
            const char* raw = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
            // An entry without a readable name still gets its place in the list, since skipping it
            // would shift every later index.
            info.raw_name = raw == nullptr ? "" : raw;
            zip_stat_t stat;
            // Sets valid and size to 0, so a failed stat leaves size 0 and an unknown method
            // rather than stray memory.
            zip_stat_init(&stat);
            m_stat_ok.push_back(zip_stat_index(zip, i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0);
            // -1 matches neither method that open accepts.
            m_methods.push_back((stat.valid & ZIP_STAT_COMP_METHOD) != 0 ? stat.comp_method : -1);
            info.size = stat.size;
            info.unix_mode = unix_mode(zip, i);
            m_infos.push_back(std::move(info));
        }
    }

    [[nodiscard]] const std::vector<ZipEntryInfo>& entries() const override { return m_infos; }

    std::expected<std::unique_ptr<ZipEntryStream>, std::string> open(std::size_t index) override {
        zip_file_t* file = zip_fopen_index(m_zip.get(), index, 0);
        // The null test comes first: an index out of range makes libzip return null, and m_stat_ok
        // is then not touched.
        if (file == nullptr || !m_stat_ok[index]) {
            if (file != nullptr) zip_fclose(file);
            return std::unexpected(std::string(zip_strerror(m_zip.get())));
        }
        // Wrapped before the method check so that the refusal below closes the file as well.
        auto stream = std::make_unique<LibzipStream>(file);
        // Packages are stored or deflated; anything else is not ours.
        if (m_methods[index] != ZIP_CM_STORE && m_methods[index] != ZIP_CM_DEFLATE) {
            return std::unexpected(zip_error_text(ZIP_ER_COMPNOTSUPP));
        }
        return stream;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> m_zip;
    std::vector<ZipEntryInfo> m_infos;
    std::vector<bool> m_stat_ok;
    std::vector<std::int32_t> m_methods;
};

}  // namespace

std::expected<std::unique_ptr<ZipReader>, std::string> open_zip_libzip(const std::filesystem::path& archive) {
    // Close-on-exec keeps the descriptor from leaking into programs this process starts.
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(
            fmt::format("{}: {}", base::path_to_utf8(archive), std::generic_category().message(errno)));
    }
    int code = 0;
    zip_t* opened = zip_fdopen(fd, ZIP_RDONLY, &code);
    // On failure libzip has not taken the descriptor, so it is still ours to close.
    if (opened == nullptr) {
        ::close(fd);
        return std::unexpected(fmt::format("bad zip: {}", zip_error_text(code)));
    }
    // The archive owns the descriptor from here on.
    return std::make_unique<LibzipReader>(opened);
}

std::expected<std::unique_ptr<ZipReader>, std::string> open_zip(const std::filesystem::path& archive) {
    return open_zip_libzip(archive);
}

}  // namespace brimvale::update
