/*
 * Assembles ZIP archives in memory, byte by byte, so that tests control each header field. Every
 * entry adds a local header and its payload to the output and a matching record to a separate
 * central directory, which follows the last payload and is closed by the end record. Overrides in
 * an entry change only what the headers claim, not the payload.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace brimvale::update::testing {
namespace {

// Low byte first, as ZIP wants it, and only the lower 16 bits: 0x1234 becomes 34 12.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" signature.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string raw_deflate(const std::string& data) {
    z_stream stream{};
    // The negative window size makes zlib leave out its own header and trailer; ZIP's method 8
    // holds the bare deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // Room for the worst case, which lets a single call with Z_FINISH write the whole stream; the
    // string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

ZipEntry file_entry(std::string name, std::string data) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    return entry;
}

ZipEntry folder_entry(std::string name) {
    ZipEntry entry = file_entry(std::move(name) + "/", "");
    // The upper half is the Unix mode, a directory with permissions 755; 0x10 is the DOS directory
    // flag.
    entry.external_attributes = (040755U << 16) | 0x10;
    return entry;
}

std::string build_zip(const std::vector<ZipEntry>& entries, std::string_view comment) {
    std::string out;
    std::string central;
    for (const auto& entry : entries) {
        const std::string payload = entry.deflate ? raw_deflate(entry.data) : entry.data;
        // ZIP's checksum covers the uncompressed data, whatever form the payload has.
        const auto crc = entry.crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        const auto size = static_cast<std::uint32_t>(entry.declared_size.value_or(entry.data.size()));
        // Taken before the local header is written, because the central record must point at its
        // start. A stored first entry named "a" with 5 bytes takes 30 + 1 + 5 = 36 bytes, so the
        // second starts at 36.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // An override changes the number in both headers, while `deflate` alone decides how the
        // payload is packed.
        const std::uint32_t method = entry.method.value_or(entry.deflate ? 8 : 0);

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, method);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(payload.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += payload;

        put32(central, 0x02014b50);
        // The high byte names the system that made the entry and tells readers how to take the
        // external attributes; the low byte is format version 2.0. Unix gives 0x0314.
        put16(central, (static_cast<std::uint32_t>(entry.made_by) << 8) | 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, method);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(payload.size()));
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(entry.name.size()));
        put16(central, 0);  // extra
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, entry.external_attributes);
        put32(central, offset);
        central += entry.name;
    }
    // Must be read before the directory is appended, when the output's length is still the
    // directory's start.
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then entries in total: the same for an archive in one piece.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, std::string_view comment) {
    const std::string bytes = build_zip(entries, comment);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace brimvale::update::testing
