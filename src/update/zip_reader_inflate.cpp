/*
 * Reads ZIP archives through their central directory, with zlib doing only the raw inflate.
 * Opening runs load, which finds the end record in the file's tail, checks where the directory
 * lies and turns it into two lists that share one index. Opening an entry then reads its local
 * header just to learn where the data starts and hands out a stream. That stream pulls bytes
 * through RawData, inflates them if need be and keeps a running CRC-32. Streams read through the
 * reader's own file, so the reader must outlive them.
 */
#include "update/zip_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

#include "base/file.h"
#include "base/path_text.h"

namespace brimvale::update {
namespace {

// The signatures are compared through u32, so they are little-endian: this one lies in the file as
// the bytes 50 4B 05 06.
constexpr std::uint32_t k_end_signature = 0x06054b50;
constexpr std::uint32_t k_central_signature = 0x02014b50;
constexpr std::uint32_t k_local_signature = 0x04034b50;
constexpr std::size_t k_end_size = 22;
constexpr std::size_t k_central_size = 46;
constexpr std::size_t k_local_size = 30;
// The largest comment a 16-bit length can state. It bounds how far before the end of the file the
// end record can start.
constexpr std::size_t k_max_comment = 65535;
constexpr std::uint16_t k_stored = 0;
constexpr std::uint16_t k_deflated = 8;

// The reader's texts, worded as the libzip reader words them.
constexpr std::string_view k_not_a_zip = "Not a zip archive";
constexpr std::string_view k_inconsistent = "Zip archive inconsistent";
constexpr std::string_view k_method_unsupported = "Compression method not supported";
constexpr std::string_view k_encrypted = "Encryption method not supported";
constexpr std::string_view k_crc = "CRC error";
constexpr std::string_view k_bad_data = "Compressed data invalid";
constexpr std::string_view k_read_error = "Read error";

// Goes through unsigned char because plain char may be signed, and a byte such as 0x84 would then
// spread its sign over the high bits. The bytes 34 12 give 0x1234.
std::uint16_t u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t u32(const char* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }

// A directory entry: the public part plus what open needs to find, unpack and check the data.
struct Central {
    ZipEntryInfo info;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t local_offset = 0;
};

// Unix makers keep the mode in the upper 16 bits: 0x81A40000 gives 0100644. For DOS and NTFS
// makers a mode is made up from the folder and read-only bits, so a read-only file becomes 0100444
// and a read-only folder 040555.
std::optional<std::uint32_t> mode_of(std::uint8_t made_by, std::uint32_t attributes) {
    if (attributes == 0) return std::nullopt;
    if (made_by == 3) return attributes >> 16;  // Unix
    if (made_by == 0 || made_by == 10) {         // DOS, Windows NTFS
        std::uint32_t mode = (attributes & 0x10) != 0 ? 0040775 : 0100664;
        if ((attributes & 0x01) != 0) mode &= ~0222U;  // read-only: no write bits
        return mode;
    }
    return std::nullopt;
}

// Gives the whole range or an error, never a short string. A range that runs past the end of the
// file counts as an inconsistent archive, not as a read error.
std::expected<std::string, std::string> read_exactly(base::File& file, std::uint64_t offset, std::size_t size) {
    std::string data(size, '\0');
    std::size_t got = 0;
    // One read_at may deliver less than asked, so the loop goes on from where the last one
    // stopped.
    while (got < size) {
        const auto n = file.read_at(data.data() + got, size - got, offset + got);
        if (!n) return std::unexpected(std::string(k_read_error));
        if (*n == 0) return std::unexpected(std::string(k_inconsistent));
        got += *n;
    }
    return data;
}

// Where the end record starts in `tail`, the file's last bytes: the signature nearest the end
// whose comment runs exactly to the end of the file, since the comment may itself hold the
// signature; else, for an archive with bytes after its comment, the signature nearest the end.
std::optional<std::size_t> find_end_record(std::string_view tail) {
    std::optional<std::size_t> nearest;
    // Begins at the last place a whole record fits: with a 100-byte tail, at starts as 79 and the
    // first look is at 78. The tail must hold at least 22 bytes or the subtraction wraps; load
    // checks the file size before calling.
    for (std::size_t at = tail.size() - k_end_size + 1; at-- > 0;) {
        if (u32(tail.data() + at) != k_end_signature) continue;
        if (at + k_end_size + u16(tail.data() + at + 20) == tail.size()) return at;
        if (!nearest) nearest = at;
    }
    return nearest;
}

// The entry's data as it lies in the archive, from its start to its compressed size.
class RawData {
public:
    // Keeps its own offset and passes it to each read_at, so streams open on the same file do not
    // disturb one another's position.
    RawData(base::File& file, std::uint64_t offset, std::uint64_t size) : m_file(file), m_offset(offset), m_left(size) {}
    [[nodiscard]] std::uint64_t left() const { return m_left; }
    std::expected<std::size_t, std::string> read(char* data, std::size_t size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_left));
        if (want == 0) return 0;
        const auto n = m_file.read_at(data, want, m_offset);
        if (!n) return std::unexpected(std::string(k_read_error));
        // Bytes are still owed here, so an end of file means that the directory promised more data
        // than the archive holds.
        if (*n == 0) return std::unexpected(std::string(k_inconsistent));
        m_offset += *n;
        m_left -= *n;
        return *n;
    }

private:
    base::File& m_file;
    std::uint64_t m_offset;
    std::uint64_t m_left;
};

// Not copyable, since zlib's inflate state points back at the z_stream it was set up with, and
// next_in points into this object's own buffer.
class EntryStream final : public ZipEntryStream {
public:
    EntryStream(base::File& file, const Central& entry, std::uint64_t data_offset)
        : m_raw(file, data_offset, entry.compressed), m_expected_crc(entry.crc), m_deflated(entry.method == k_deflated) {
        if (m_deflated) {
            // Negative window bits select raw deflate, as ZIP stores it, without zlib's header and
            // checksum. A failed setup is remembered here and reported by the first read.
            m_inflating = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
        }
    }
    ~EntryStream() override {
        if (m_inflating) inflateEnd(&m_stream);
    }
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    std::expected<std::size_t, std::string> read(char* data, std::size_t size) override {
        // A request for no bytes must return before the code below, which takes a count of 0 as
        // the end of the data and would compare the CRC too early.
        if (m_done || size == 0) return 0;
        auto got = m_deflated ? inflate_some(data, size) : m_raw.read(data, size);
        if (!got) return got;
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(*got));
        // A stored entry ends with its last byte: 10 bytes read in pieces of 8 give 8, then 2 with
        // the check in that same call. A deflated entry is checked on the read that yields
        // nothing, so callers have to read on until 0 for the CRC to count.
        if (*got == 0 || (!m_deflated && m_raw.left() == 0)) {
            m_done = true;
            if (m_crc != m_expected_crc) return std::unexpected(std::string(k_crc));
        }
        return got;
    }

private:
    std::expected<std::size_t, std::string> inflate_some(char* data, std::size_t size) {
        if (!m_inflating) return std::unexpected(std::string(k_bad_data));
        m_stream.next_out = reinterpret_cast<Bytef*>(data);
        m_stream.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        // Keeps going until the buffer is full or the stream ends. Once the end has been seen, the
        // next call skips the loop.
        while (m_stream.avail_out > 0 && !m_stream_ended) {
            if (m_stream.avail_in == 0) {
                const auto n = m_raw.read(m_input.data(), m_input.size());
                if (!n) return std::unexpected(n.error());
                if (*n == 0) return std::unexpected(std::string(k_bad_data));  // data ends mid-stream
                m_stream.next_in = reinterpret_cast<Bytef*>(m_input.data());
                m_stream.avail_in = static_cast<uInt>(*n);
            }
            const int status = ::inflate(&m_stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                m_stream_ended = true;
            } else if (status != Z_OK) {
                return std::unexpected(std::string(k_bad_data));
            }
        }
        return size - m_stream.avail_out;
    }

    RawData m_raw;
    std::uint32_t m_expected_crc;
    std::uint32_t m_crc = 0;
    bool m_deflated;
    bool m_done = false;
    // Zeroed so that zlib uses its default allocator and the first pass finds no input and fetches
    // some.
    z_stream m_stream{};
    bool m_inflating = false;
    bool m_stream_ended = false;
    // Compressed bytes waiting for zlib. They must last between reads, since one block of input
    // can fill several output buffers.
    std::array<char, 65536> m_input{};
};

// Unusable until load has succeeded; open_zip_inflate sees to that order.
class InflateReader final : public ZipReader {
public:
    explicit InflateReader(base::File file) : m_file(std::move(file)) {}

    [[nodiscard]] const std::vector<ZipEntryInfo>& entries() const override { return m_infos; }

    std::expected<std::unique_ptr<ZipEntryStream>, std::string> open(std::size_t index) override {
        // An index past the end throws std::out_of_range instead of giving an error value.
        const Central& entry = m_central.at(index);
        if ((entry.flags & 0x0001) != 0) return std::unexpected(std::string(k_encrypted));
        if (entry.method != k_stored && entry.method != k_deflated) {
            return std::unexpected(std::string(k_method_unsupported));
        }
        const auto local = read_exactly(m_file, entry.local_offset, k_local_size);
        if (!local) return std::unexpected(local.error());
        if (u32(local->data()) != k_local_signature) return std::unexpected(std::string(k_inconsistent));
        // The name and extra lengths come from the local header because its extra field may differ
        // in length from the directory's. A header at 100 with a name of 8 and an extra field of 4
        // puts the data at 142. CRC and sizes stay those of the directory, since a local header
        // may leave them zero.
        const std::uint64_t data_offset = entry.local_offset + k_local_size + u16(local->data() + 26) + u16(local->data() + 28);
        return std::make_unique<EntryStream>(m_file, entry, data_offset);
    }

    // Reads the end record and the central directory.
    std::expected<void, std::string> load() {
        const auto size = m_file.size();
        if (!size) return std::unexpected(std::string(k_read_error));
        if (*size < k_end_size) return std::unexpected(std::string(k_not_a_zip));
        // The end record lies within the last 22 + 65535 = 65557 bytes, or in the whole file if
        // that is shorter.
        const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(*size, k_end_size + k_max_comment));
        const auto tail = read_exactly(m_file, *size - tail_size, tail_size);
        if (!tail) return std::unexpected(tail.error());
        const std::optional<std::size_t> found = find_end_record(*tail);
        if (!found) return std::unexpected(std::string(k_not_a_zip));
        const std::size_t at = *found;
        const char* end = tail->data() + at;
        const std::uint16_t count = u16(end + 10);
        const std::uint32_t directory_size = u32(end + 12);
        const std::uint32_t directory_offset = u32(end + 16);
        // These all-ones values are how ZIP says that the real number is in a ZIP64 record.
        if (count == 0xFFFF || directory_offset == 0xFFFFFFFF) {
            return std::unexpected(std::string("ZIP64 archives are not supported"));
        }
        // The right side is the end record's place in the file: with 200000 bytes, a tail of 65557
        // and at 65535 it is 199978. The directory must end by there, which also bounds the memory
        // reserved for it below. The sum is made in 64 bits so that it cannot wrap.
        if (static_cast<std::uint64_t>(directory_offset) + directory_size > *size - tail_size + at) {
            return std::unexpected(std::string(k_inconsistent));
        }
        const auto directory = read_exactly(m_file, directory_offset, directory_size);
        if (!directory) return std::unexpected(directory.error());
        return read_directory(*directory, count);
    }

private:
    std::expected<void, std::string> read_directory(std::string_view directory, std::uint16_t count) {
        std::size_t at = 0;
        for (std::uint16_t i = 0; i < count; ++i) {
            // The subtraction cannot wrap, because at only moves past an entry already found to
            // fit whole.
            if (directory.size() - at < k_central_size || u32(directory.data() + at) != k_central_signature) {
                return std::unexpected(std::string(k_inconsistent));
            }
            const char* h = directory.data() + at;
            const std::size_t name_length = u16(h + 28);
            // Name, extra field and comment follow the fixed part. The latter two are skipped, but
            // their lengths are needed to reach the next entry.
            const std::size_t variable = name_length + u16(h + 30) + u16(h + 32);
            if (directory.size() - at - k_central_size < variable) return std::unexpected(std::string(k_inconsistent));
            Central entry;
            entry.flags = u16(h + 8);
            entry.method = u16(h + 10);
            entry.crc = u32(h + 16);
            entry.compressed = u32(h + 20);
            entry.info.size = u32(h + 24);
            entry.local_offset = u32(h + 42);
            entry.info.raw_name.assign(h + k_central_size, name_length);
            entry.info.unix_mode = mode_of(static_cast<std::uint8_t>(u16(h + 4) >> 8), u32(h + 38));
            // Copied before the entry is moved from in the next step. Both lists grow together, so
            // an index taken from entries() picks the same entry in open.
            m_infos.push_back(entry.info);
            m_central.push_back(std::move(entry));
            at += k_central_size + variable;
        }
        return {};
    }

    base::File m_file;
    std::vector<Central> m_central;
    std::vector<ZipEntryInfo> m_infos;
};

}  // namespace

std::expected<std::unique_ptr<ZipReader>, std::string> open_zip_inflate(const std::filesystem::path& archive) {
    auto file = base::File::open(archive, base::File::Access::Read);
    if (!file) return std::unexpected(fmt::format("{}: {}", base::path_to_utf8(archive), file.error().message()));
    auto reader = std::make_unique<InflateReader>(std::move(*file));
    // Loading comes before the reader is handed out, so a caller never holds one with a half-read
    // directory.
    if (auto loaded = reader->load(); !loaded) return std::unexpected(fmt::format("bad zip: {}", loaded.error()));
    return reader;
}

}  // namespace brimvale::update
